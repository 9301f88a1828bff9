// Leaving the composer: a draft saved into Drafts, and a send handed to the
// engine after its checks.

#include "message/assembly/message.h"
#include "model/record/stable_id.h"
#include "model/record/text.h"
#include "ui/composer/composer.h"
#include "ui/composer/draft_records.h"

namespace mail {

void Composer::save_to_drafts(ComposerHost& host) {
  // The suite and the Drafts folder get the same bounded values.
  const DraftData snapshot = draft_snapshot();
  const DraftData draft = bounded_draft(snapshot);
  host.record(MailAction{MailAction::SaveDraft{draft}});
  const Uuid id = host.editing_draft().value_or(Uuid::random_v4());
  host.store_message(local_copy(draft, {.id = id,
                                        .sender = sender_of(sending_account(host)),
                                        .folder = FolderRole::Drafts,
                                        .minute = host.now_minute(),
                                        .blank_subject = true}));
  host.set_editing_draft(id);
  host.set_status("Draft saved to Drafts.");
  saved_ = snapshot;
  close_composer();
}

void Composer::send_draft(ComposerHost& host) {
  if (host.send_in_flight()) {
    host.set_status("Message is still sending\u2026");
    return;
  }
  const DraftData draft = draft_snapshot();
  const MailAccount* account = sending_account(host);
  if (account == nullptr || trim_unicode(account->settings.email).empty()) {
    host.set_status("Add a sending account before sending this message");
    return;
  }
  if (!host.has_engine()) {
    host.set_status("Sending is unavailable in this offline preview; save a draft instead");
    return;
  }
  const Address sender = sender_of(account);
  // The Message-ID is chosen once, here: the engine sends the message with
  // it and the copy in Sent carries it, so a later fetch of Sent finds the
  // copy (the same id in the sending account) and replies to it thread.
  const std::string message_id = new_message_id(sender.email);
  // Built once here so that an error shows at once; the engine builds the
  // message again from the same draft.
  if (auto built = build_message(sender, draft, message_id, host.blob_store()); !built) {
    host.set_status("Send failed: " + built.error());
    return;
  }
  MessageRecord copy = local_copy(draft, {.id = account_message_id(sender.email, message_id),
                                          .sender = sender,
                                          .folder = FolderRole::Sent,
                                          .minute = host.now_minute(),
                                          .blank_subject = false});
  copy.message_id = message_id;
  EngineRequest::Send request{.account = account->settings,
                              .draft = draft,
                              .id = new_request_id(),
                              .message_id = message_id};
  if (!host.begin_send(std::move(request), std::move(copy), host.editing_draft())) return;
  sending_ = draft;
  host.set_status("Sending\u2026");
}

}  // namespace mail
