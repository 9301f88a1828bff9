/*
 * Bounds a draft before it is kept. Text fields are cleaned to length limits, and attachments are
 * filtered by metadata, count, total size and duplicate content id. A calendar invitation or reply
 * id is kept only when it passes its shape check. bounded_draft builds a fresh DraftData from
 * these checks, so any field it does not set stays default.
 */
#include "model/checks/draft_checks.h"

#include <cctype>
#include <unordered_set>

#include "model/record/text.h"

namespace mail {

namespace {

bool is_hex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool content_id_valid(std::string_view id) {
  // A valid content id is the prefix followed by exactly attachment_digest_hex_len hex digits, in
  // either letter case.
  if (!id.starts_with(attachment_id_prefix)) return false;
  const auto digest = id.substr(attachment_id_prefix.size());
  if (digest.size() != attachment_digest_hex_len) return false;
  for (char c : digest) {
    if (!is_hex(c)) return false;
  }
  return true;
}

// Characters as Unicode scalar values; a name that is not valid UTF-8 fails.
bool name_valid(std::string_view name) {
  if (name.empty()) return false;
  std::size_t chars = 0;
  // Decodes UTF-8 by hand: the lead byte gives the sequence length and top bits, and each
  // continuation byte adds six bits. For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
  for (std::size_t i = 0; i < name.size();) {
    const auto b = static_cast<unsigned char>(name[i]);
    std::uint32_t cp = 0;
    std::size_t len = 0;
    if (b < 0x80) {
      cp = b;
      len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      len = 4;
    } else {
      return false;
    }
    if (i + len > name.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(name[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms are rejected. C0 AF decodes to 0x2F ('/') in two bytes, which is below 0x80,
    // so a slash cannot slip past the check below.
    const bool overlong =
        (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    // Control characters: C0, DEL and C1.
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
    if (cp == '/' || cp == '\\') return false;
    i += len;
    // Code points are counted, not bytes, and a name of exactly max_attachment_name_chars code
    // points is still accepted.
    if (++chars > max_attachment_name_chars) return false;
  }
  return true;
}

}  // namespace

bool metadata_valid(const DraftAttachment& a) {
  // The MIME type only has to contain a slash and fit the length limit.
  return content_id_valid(a.content_id) && name_valid(a.filename) &&
         a.mime.size() <= max_content_type_len && a.mime.find('/') != std::string::npos &&
         a.size <= max_attachment_bytes;
}

std::vector<DraftAttachment> validate_list(const std::vector<DraftAttachment>& attachments) {
  std::vector<DraftAttachment> accepted;
  std::unordered_set<std::string> ids;
  std::uint64_t total = 0;
  for (const auto& a : attachments) {
    // Once the cap is reached the loop stops, and later attachments are dropped even if valid.
    if (accepted.size() >= max_attachments_per_draft) break;
    if (!metadata_valid(a)) continue;
    // Sizes are at most 32 MiB each here, so the sum cannot overflow.
    if (total + a.size > max_draft_attachment_bytes) continue;
    // The duplicate check comes after the validity and size checks, so the first accepted copy of
    // an id wins.
    if (ids.contains(a.content_id)) continue;
    total += a.size;
    ids.insert(a.content_id);
    accepted.push_back(a);
  }
  return accepted;
}

// Accepts only a single-event METHOD:REQUEST calendar with CRLF framing, no NUL bytes, and a size
// within the byte limit.
bool is_bounded_invitation(std::string_view text) {
  if (text.size() > max_invitation_bytes) return false;
  if (text.find('\0') != std::string_view::npos) return false;
  if (!text.starts_with("BEGIN:VCALENDAR\r\n")) return false;
  if (text.find("\r\nMETHOD:REQUEST\r\n") == std::string_view::npos) return false;
  const auto first = text.find("BEGIN:VEVENT");
  if (first == std::string_view::npos) return false;
  // Searching again from first + 1 finds any second VEVENT, so an invitation with two events is
  // rejected.
  if (text.find("BEGIN:VEVENT", first + 1) != std::string_view::npos) return false;
  if (!text.ends_with("END:VCALENDAR\r\n")) return false;
  return true;
}

DraftData bounded_draft(const DraftData& in) {
  DraftData d;
  d.to = clean_text(in.to, max_recipient_field_chars, false);
  d.cc = clean_text(in.cc, max_recipient_field_chars, false);
  d.bcc = clean_text(in.bcc, max_recipient_field_chars, false);
  d.subject = clean_text(in.subject, max_subject_chars, false);
  d.body = clean_text(in.body, max_body_chars, true);
  if (in.html_body) d.html_body = clean_text(*in.html_body, max_body_chars, true);
  // An invitation that fails its checks is dropped silently, while the rest of the draft is kept.
  if (in.calendar_ics && is_bounded_invitation(*in.calendar_ics)) d.calendar_ics = in.calendar_ics;
  d.attachments = validate_list(in.attachments);
  if (in.from) d.from = clean_text(*in.from, max_address_chars, false);
  // in_reply_to is kept unchanged only when it reads as message-id text; otherwise it stays empty.
  if (in.in_reply_to && is_message_id_text(*in.in_reply_to)) d.in_reply_to = in.in_reply_to;
  d.references = usable_references(in.references);
  return d;
}

}  // namespace mail
