/*
 * Turns a draft into the shapes other holders keep: a copy cut to the draft limits, attachment
 * metadata without content, and a message record standing in locally for a sent or saved draft.
 */
#include "composer/draft_records.h"

#include "compose/recipients.h"
#include "record/text.h"
#include "validate/draft_checks.h"

namespace mail {

// Builds a new draft field by field, each text cut to its own limit; the body and HTML body pass
// true to clean_text where the recipients and subject pass false. An invitation that
// is_bounded_invitation rejects is dropped rather than cut, and attachments go through
// validate_list.
DraftData bounded_draft(const DraftData& draft) {
  DraftData out;
  out.to = clean_text(draft.to, max_recipient_chars, false);
  out.cc = clean_text(draft.cc, max_recipient_chars, false);
  out.bcc = clean_text(draft.bcc, max_recipient_chars, false);
  out.subject = clean_text(draft.subject, max_subject_chars, false);
  out.body = clean_text(draft.body, max_body_chars, true);
  if (draft.html_body) out.html_body = clean_text(*draft.html_body, max_body_chars, true);
  if (draft.calendar_ics && is_bounded_invitation(*draft.calendar_ics)) {
    out.calendar_ics = draft.calendar_ics;
  }
  out.attachments = validate_list(draft.attachments);
  return out;
}

// The record holds only name, type, size and the blob identity as content_key; content stays empty
// and downloaded false.
AttachmentRecord attachment_metadata(const DraftAttachment& attachment) {
  return AttachmentRecord{.filename = attachment.filename,
                          .content_type = attachment.mime,
                          .content = {},
                          .content_key = attachment.content_id,
                          .size = attachment.size,
                          .downloaded = false};
}

// Bcc is not carried into the record, and the copy is always marked read. The no_subject text
// replaces the subject only when how.blank_subject is set and the subject trims to nothing.
MessageRecord local_copy(const DraftData& draft, const LocalCopy& how) {
  MessageRecord m;
  m.id = how.id;
  m.from = how.sender;
  m.to = parse_recipients(draft.to);
  m.cc = parse_recipients(draft.cc);
  m.subject = how.blank_subject && trim_unicode(draft.subject).empty() ? std::string(no_subject)
                                                                       : draft.subject;
  m.text = draft.body;
  m.html = draft.html_body;
  for (const DraftAttachment& a : draft.attachments)
    m.attachments.push_back(attachment_metadata(a));
  m.date = how.minute;
  m.read = true;
  m.folder = how.folder;
  return m;
}

}  // namespace mail
