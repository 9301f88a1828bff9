#pragma once
// Sorts the parts of a parsed message into its body and its attachments.
//
// Every leaf part ends up in one of the two; nothing is dropped:
// - the body is made of pieces in MIME order: each multipart/alternative
//   gives one piece (its first text/plain and first text/html), and every
//   other inline text/plain or text/html part without a file name gives a
//   piece of its own (mailing-list footers, text after an inline picture);
// - every other leaf is an attachment: parts with a file name or an
//   attachment disposition, pictures, further alternatives, attached messages
//   (whole, named "{subject}.eml" when they carry no name);
// - a multipart whose boundary never appears shows the text it holds.

#include <gmime/gmime.h>

#include <optional>
#include <string>
#include <vector>

#include "model/record/record.h"

namespace mail {

struct BodyParts {
  // The pieces' plain text joined by blank lines; a piece with only HTML
  // gives its rendering as text. Absent when the message has no body piece.
  std::optional<std::string> text;
  // The pieces' HTML joined in order (a plain-text piece as preformatted
  // text), present when at least one piece has HTML.
  std::optional<std::string> html;
  std::vector<AttachmentRecord> attachments;
};

[[nodiscard]] BodyParts collect_body_parts(GMimeObject* root);

// Rewrites base64 encoded words that GMime would cut short in every header
// of one object (see encoded_words.h).
void repair_encoded_words(GMimeObject* obj);

}  // namespace mail
