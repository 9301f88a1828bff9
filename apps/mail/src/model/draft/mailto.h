#pragma once
// mailto: links (RFC 6068) read into a draft to open in the composer.
//
// The addresses before "?" and in "to" fields become To; "cc", "bcc",
// "subject", "body" and "in-reply-to" fill their fields. Field names are read
// in any case; every other field (attachments included) is ignored, so a
// link can never attach a file or set the sender. "%XX" escapes are decoded
// and the result must be UTF-8; "+" stays "+". Repeated address fields add
// up; of repeated subject, body and in-reply-to fields the first counts.
// Line breaks (%0D%0A) stay in the body as "\n"; in every other field a line
// break or control character becomes a space, so no field can add a header.

#include <expected>
#include <string>
#include <string_view>

#include "model/draft/draft.h"

namespace mail {

struct MailtoError {
  enum class Kind { NotMailto, BadEscape, NotUtf8 };
  Kind kind;
  std::string text;
};

// Whether `text` starts with the "mailto:" scheme (any case).
[[nodiscard]] bool is_mailto_link(std::string_view text);

[[nodiscard]] std::expected<DraftData, MailtoError> draft_from_mailto(std::string_view link);

}  // namespace mail
