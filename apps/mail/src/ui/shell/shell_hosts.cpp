#include "ui/shell/shell_hosts.h"

#include "ui/shell/mail_app.h"

namespace mail {

// --- the setup sheet ---

const AccountList& ShellSetupHost::accounts() const {
  return app_.view_->peek().accounts;
}

const StorageLocation& ShellSetupHost::storage() const {
  return app_.storage_;
}

bool ShellSetupHost::has_engine() const {
  return app_.engine_.has_value();
}

std::optional<RequestId> ShellSetupHost::send_request(EngineRequest request) {
  return app_.send_request(std::move(request));
}

void ShellSetupHost::set_status(std::string text) {
  auto v = app_.view_->borrow();
  v->status = std::move(text);
  v->changed = true;
}

void ShellSetupHost::adopt_saved_accounts(AccountList list) {
  const MailAccount* active = list.active_account();
  app_.saved_account_pref_ = active ? std::optional(active->id) : std::nullopt;
  auto v = app_.view_->borrow();
  // A first account brings its own (empty) mail document.
  if (v->accounts.entries.empty() && active) v->document = MailDocument(active->settings);
  v->accounts = std::move(list);
  v->changed = true;
  app_.relayout_ = true;
}

void ShellSetupHost::adopt_remaining_accounts(AccountList list) {
  const MailAccount* active = list.active_account();
  app_.saved_account_pref_ = active ? std::optional(active->id) : std::nullopt;
  auto v = app_.view_->borrow();
  // The removed account's mail goes with it; the selected account's is shown.
  v->accounts = std::move(list);
  v->settle_account();
  v->selected.reset();
  v->marked.clear();
  v->bulk_mode = false;
  v->query.clear();
  v->changed = true;
  app_.relayout_ = true;
}

void ShellSetupHost::sheet_opened() {
  app_.context_menu_.reset();
  app_.relayout_ = true;
  app_.view_->borrow()->changed = true;
}

void ShellSetupHost::sheet_closed() {
  app_.relayout_ = true;
  app_.view_->borrow()->changed = true;
}

// --- the composer ---

const MailAccount* ShellComposerHost::selected_account() const {
  return app_.view_->peek().accounts.active_account();
}

const MailAccount* ShellComposerHost::account_with_address(std::string_view address) const {
  return find_account_by_address(app_.view_->peek().accounts, address);
}

void ShellComposerHost::record(MailAction action) {
  app_.view_->borrow()->record(std::move(action));
}

void ShellComposerHost::store_message(MessageRecord message) {
  auto v = app_.view_->borrow();
  // Into the mail of the account that wrote it.
  MailDocument* document = v->document_of(message.from.email);
  (document != nullptr ? *document : v->document).upsert(std::move(message));
  v->changed = true;
}

std::optional<Uuid> ShellComposerHost::editing_draft() const {
  return app_.editing_draft_;
}

void ShellComposerHost::set_editing_draft(std::optional<Uuid> id) {
  app_.editing_draft_ = id;
}

bool ShellComposerHost::has_engine() const {
  return app_.engine_.has_value();
}

bool ShellComposerHost::send_in_flight() const {
  return app_.pending_send_.has_value();
}

std::optional<RequestId> ShellComposerHost::begin_send(EngineRequest::Send request,
                                                       MessageRecord sent_copy,
                                                       std::optional<Uuid> draft) {
  return app_.begin_send(std::move(request), std::move(sent_copy), draft);
}

void ShellComposerHost::set_status(std::string text) {
  auto v = app_.view_->borrow();
  v->status = std::move(text);
  v->changed = true;
}

std::int64_t ShellComposerHost::now_minute() const {
  return app_.view_->peek().now_minute;
}

const qdoc::BlobStore& ShellComposerHost::blob_store() const {
  return app_.blobs_;
}

}  // namespace mail
