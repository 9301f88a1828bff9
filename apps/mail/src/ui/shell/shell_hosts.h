/*
 * Two thin adapters that hold only a reference to MailApp and forward every override to it or to
 * its view. The app has to outlive both hosts, because neither owns nor copies anything.
 */
#pragma once
// What the shell lends the account setup sheet and the composer: MailApp's
// accounts, storage, engine, status line and mail, each behind the small
// interface the surface declares.

#include "ui/composer/composer_host.h"
#include "ui/setup_sheet/setup_host.h"

namespace mail {

class MailApp;

// Lends the setup sheet the account list, the storage location, engine requests and the status
// line, and takes back the saved or remaining accounts and the sheet's opening and closing.
class ShellSetupHost final : public SetupHost {
 public:
  explicit ShellSetupHost(MailApp& app) : app_(app) {}
  const AccountList& accounts() const override;
  const StorageLocation& storage() const override;
  bool has_engine() const override;
  std::optional<RequestId> send_request(EngineRequest request) override;
  void set_status(std::string text) override;
  void adopt_saved_accounts(AccountList list) override;
  void adopt_remaining_accounts(AccountList list) override;
  void sheet_opened() override;
  void sheet_closed() override;

 private:
  MailApp& app_;
};

// Lends the composer the sender accounts, a place for drafts and sent copies, the draft being
// edited, the start of a send, the clock and the blob store.
class ShellComposerHost final : public ComposerHost {
 public:
  explicit ShellComposerHost(MailApp& app) : app_(app) {}
  const MailAccount* selected_account() const override;
  const MailAccount* account_with_address(std::string_view address) const override;
  void record(MailAction action) override;
  void store_message(MessageRecord message) override;
  std::optional<Uuid> editing_draft() const override;
  void set_editing_draft(std::optional<Uuid> id) override;
  bool has_engine() const override;
  bool send_in_flight() const override;
  std::optional<RequestId> begin_send(EngineRequest::Send request, MessageRecord sent_copy,
                                      std::optional<Uuid> draft) override;
  void set_status(std::string text) override;
  std::int64_t now_minute() const override;
  const qdoc::BlobStore& blob_store() const override;

 private:
  MailApp& app_;
};

}  // namespace mail
