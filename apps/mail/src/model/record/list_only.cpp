/*
 * Shrinks a full message record to the light form the message list keeps, and later moves a
 * fetched body back into it. Both steps test body_held first, so list_only on a list record and
 * take_body from a list record change nothing.
 */
#include "model/record/list_only.h"

#include <algorithm>

#include "model/record/text.h"

namespace mail {

MessageRecord list_only(MessageRecord record) {
  if (!record.body_held) return record;  // made for the list already
  // For all-blank text find_first_not_of gives npos; clamping it to the size gives an empty
  // preview rather than an out-of-range start.
  const std::size_t from = std::min(record.text.find_first_not_of(" \t\r\n"), record.text.size());
  std::size_t at = from;
  // The cut counts code points, not bytes, by stepping with utf8_next, so it never splits a
  // multibyte character: 160 characters of three-byte text keep 480 bytes.
  for (std::size_t n = 0; n < list_preview_chars && at < record.text.size(); ++n)
    (void)utf8_next(record.text, at);
  record.text = record.text.substr(from, at - from);
  record.references.clear();
  // clear alone keeps the capacity, so each vector is also shrunk to give its memory back.
  record.references.shrink_to_fit();
  record.to.clear();
  record.to.shrink_to_fit();
  record.cc.clear();
  record.cc.shrink_to_fit();
  record.html.reset();
  for (AttachmentRecord& a : record.attachments) {
    a.content.clear();
    a.content.shrink_to_fit();
  }
  record.body_held = false;
  return record;
}

// Only the body fields are moved across; `full`'s flags, folder, labels and location are dropped
// with it.
void take_body(MessageRecord& record, MessageRecord full) {
  if (!full.body_held) return;
  record.text = std::move(full.text);
  record.html = std::move(full.html);
  record.attachments = std::move(full.attachments);
  record.references = std::move(full.references);
  record.to = std::move(full.to);
  record.cc = std::move(full.cc);
  record.body_held = true;
}

}  // namespace mail
