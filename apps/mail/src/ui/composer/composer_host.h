#pragma once
// What the composer needs of the window that holds it: the selected account,
// the mail document and the recorded mail actions, the engine for sending,
// the status line, the draft being edited, the clock and the blob store.
// MailApp implements it; tests use a fake.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/worker/request.h"
#include "model/accounts/account_settings.h"
#include "model/record/record.h"
#include "model/record/uuid.h"
#include "model/verbs/verbs.h"
#include "qdoc/blobstore.h"

namespace zarn_ui {
class FilePicker;
}

namespace mail {

class ComposerHost {
 public:
  virtual ~ComposerHost() = default;

  // ---- account and mail
  // The selected account; nothing when there is none.
  virtual const MailAccount* selected_account() const = 0;
  // The account with this address (ASCII case ignored); nothing when none has it.
  virtual const MailAccount* account_with_address(std::string_view address) const {
    (void)address;
    return nullptr;
  }
  // Records a change to mail for the replicated document (MailView::record).
  virtual void record(MailAction action) = 0;
  // Puts a message into the mail document (replacing one with its id).
  virtual void store_message(MessageRecord message) = 0;
  // The Drafts message the composer edits, if any.
  virtual std::optional<Uuid> editing_draft() const = 0;
  virtual void set_editing_draft(std::optional<Uuid> id) = 0;

  // ---- sending
  // False in the preview scenes, which have no engine.
  virtual bool has_engine() const = 0;
  virtual bool send_in_flight() const = 0;
  // Hands the send to the engine; `sent_copy` goes to Sent on delivery.
  // Nothing when the request could not be queued.
  virtual std::optional<RequestId> begin_send(EngineRequest::Send request, MessageRecord sent_copy,
                                              std::optional<Uuid> draft) = 0;

  // ---- the rest
  virtual void set_status(std::string text) = 0;
  // Whole minutes since the Unix epoch.
  virtual std::int64_t now_minute() const = 0;
  virtual const qdoc::BlobStore& blob_store() const = 0;
  // The file chooser to ask; nothing means the one the host installed.
  virtual std::shared_ptr<zarn_ui::FilePicker> file_picker() const { return nullptr; }
};

}  // namespace mail
