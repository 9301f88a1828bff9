#include "model/record/list_only.h"

#include "model/record/text.h"

namespace mail {

MessageRecord list_only(MessageRecord record) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < list_preview_chars && at < record.text.size(); ++n)
    (void)utf8_next(record.text, at);
  record.text.resize(at);
  record.text.shrink_to_fit();
  record.html.reset();
  for (AttachmentRecord& a : record.attachments) {
    a.content.clear();
    a.content.shrink_to_fit();
  }
  record.body_held = false;
  return record;
}

void take_body(MessageRecord& record, MessageRecord full) {
  if (!full.body_held) return;
  record.text = std::move(full.text);
  record.html = std::move(full.html);
  record.attachments = std::move(full.attachments);
  record.references = std::move(full.references);
  record.body_held = true;
}

}  // namespace mail
