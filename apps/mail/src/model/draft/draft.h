#pragma once
// The draft record: the value in which a composition travels between the
// composer, the replicated document, the mail actions and the engine.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qdoc/blobstore.h"

namespace mail {

// Limits every holder of a draft enforces. An attachment is known by its
// identity in the blob store.
inline constexpr std::string_view attachment_id_prefix = qdoc::identity_prefix;
inline constexpr std::size_t attachment_digest_hex_len = 64;
inline constexpr std::uint64_t max_attachment_bytes = 32ull * 1024 * 1024;  // inclusive
inline constexpr std::size_t max_attachments_per_draft = 16;
inline constexpr std::uint64_t max_draft_attachment_bytes = 128ull * 1024 * 1024;  // inclusive
inline constexpr std::size_t max_attachment_name_chars = 180;
inline constexpr std::size_t max_content_type_len = 127;  // shorter than 128
inline constexpr std::size_t max_invitation_bytes = 262144;
// The thread a reply belongs to: ids without their angle brackets.
inline constexpr std::size_t max_message_id_chars = 250;  // inclusive
inline constexpr std::size_t max_reference_ids = 64;      // inclusive

struct DraftAttachment {
  std::string content_id;  // "mail-attachment:blake3:" + 64 hex digits
  std::string filename;
  std::string mime;
  std::uint64_t size = 0;
  bool operator==(const DraftAttachment&) const = default;
};

struct DraftData {
  std::string to;
  std::string cc;
  std::string bcc;
  std::string subject;
  std::string body;                         // plain text (rich text's plain rendering)
  std::optional<std::string> html_body;     // rich-text mode only
  std::optional<std::string> calendar_ics;  // a bounded invitation only
  std::vector<DraftAttachment> attachments;
  // The address of the account it is sent from; absent in drafts written
  // before it was kept, which go out from the account in view.
  std::optional<std::string> from;
  // A reply's place in its thread (RFC 5322 §3.6.4): the Message-ID it
  // answers and the ids of the thread up to and including that one.
  std::optional<std::string> in_reply_to;
  std::vector<std::string> references;
  bool operator==(const DraftData&) const = default;
};

// Keys "content_id", "filename", "mime", "size", in that order.
[[nodiscard]] nlohmann::ordered_json draft_attachment_to_json(const DraftAttachment& a);
[[nodiscard]] std::expected<DraftAttachment, std::string> draft_attachment_from_json(
    const nlohmann::json& j);

// Keys "to", "cc", "bcc", "subject", "body", ["html_body"], ["calendar_ics"],
// "attachments", ["from"], in that order; absent optionals are left out.
// "attachments", ["in_reply_to"], ["references"], in that order; absent
// optionals and empty references are left out.
[[nodiscard]] nlohmann::ordered_json draft_to_json(const DraftData& draft);
// Whether the draft holds anything: a recipient, subject, body, attachment or
// invitation.
[[nodiscard]] bool draft_has_content(const DraftData& draft);
// A missing key or a value of the wrong type is an error; a missing or null
// "html_body" / "calendar_ics" / "from" reads as absent.
// "html_body" / "calendar_ics" / "in_reply_to" reads as absent, a missing or
// null "references" as none.
[[nodiscard]] std::expected<DraftData, std::string> draft_from_json(const nlohmann::json& j);

// Whether `id` can stand between angle brackets in In-Reply-To or References:
// 1 to 250 characters of visible ASCII other than "<" and ">".
[[nodiscard]] bool is_message_id_text(std::string_view id);
// The ids a reply may carry in References: those that pass
// is_message_id_text, repeats left out; beyond 64, the first one and the
// newest 63 (the thread's root and its recent end).
[[nodiscard]] std::vector<std::string> usable_references(const std::vector<std::string>& ids);

// A content type made safe: trimmed, printable ASCII without space, quote or
// backslash, at most 127 characters, with an inner "/"; otherwise
// "application/octet-stream".
[[nodiscard]] std::string sanitize_content_type(std::string_view type);

}  // namespace mail
