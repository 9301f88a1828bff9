/*
 * Turns a draft into the records that leave the composer. Attachments become metadata only. An
 * account's settings become the sender Address. local_copy assembles a MessageRecord from the
 * draft plus the LocalCopy choices of id, sender, folder, minute and subject handling, calling
 * attachment_metadata for each attachment.
 */
#include "ui/composer/draft_records.h"

#include "message/assembly/recipients.h"
#include "model/checks/draft_checks.h"
#include "model/record/text.h"

namespace mail {

AttachmentRecord attachment_metadata(const DraftAttachment& attachment) {
  // The content_id becomes the content_key, the content stays empty, and downloaded is false.
  return AttachmentRecord{.filename = attachment.filename,
                          .content_type = attachment.mime,
                          .content = {},
                          .content_key = attachment.content_id,
                          .size = attachment.size,
                          .downloaded = false};
}

Address sender_of(const MailAccount* account) {
  // A null account gives an Address with no email and no name.
  if (account == nullptr) return {};
  Address sender{.email = std::string(trim_unicode(account->settings.email)), .name = {}};
  // The name is set only when it holds more than whitespace, but it is then stored untrimmed.
  if (!trim_unicode(account->settings.display_name).empty()) {
    sender.name = account->settings.display_name;
  }
  return sender;
}

MessageRecord local_copy(const DraftData& draft, const LocalCopy& how) {
  MessageRecord m;
  m.id = how.id;
  m.from = how.sender;
  m.to = parse_recipients(draft.to);
  m.cc = parse_recipients(draft.cc);
  // A whitespace-only subject becomes "(no subject)" only when blank_subject is set. Otherwise it
  // is kept as typed.
  m.subject = how.blank_subject && trim_unicode(draft.subject).empty() ? std::string(no_subject)
                                                                       : draft.subject;
  m.text = draft.body;
  m.html = draft.html_body;
  for (const DraftAttachment& a : draft.attachments)
    m.attachments.push_back(attachment_metadata(a));
  // The thread a reply belongs to, so the list groups it with the message it answers.
  m.in_reply_to = draft.in_reply_to;
  m.references = draft.references;
  m.date = how.minute;
  // The local copy counts as already read.
  m.read = true;
  m.folder = how.folder;
  return m;
}

}  // namespace mail
