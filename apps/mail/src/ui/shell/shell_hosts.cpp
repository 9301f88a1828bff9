/*
 * Implements the setup and composer host interfaces by forwarding to MailApp. Reads go through
 * view()->peek(); writes go through view()->borrow() and set the view's changed flag. Adopting
 * accounts and opening or closing the sheet also request a relayout.
 */
#include "ui/shell/shell_hosts.h"

#include "ui/shell/mail_app.h"

namespace mail {

// --- the setup sheet ---

const AccountList& ShellSetupHost::accounts() const {
  return app_.view()->peek().accounts;
}

const StorageLocation& ShellSetupHost::storage() const {
  return app_.storage();
}

bool ShellSetupHost::has_engine() const {
  return app_.has_engine();
}

std::optional<RequestId> ShellSetupHost::send_request(EngineRequest request) {
  return app_.send_request(std::move(request));
}

void ShellSetupHost::set_status(std::string text) {
  // The borrow is held while both fields are set, and the flag tells the view it has changed.
  auto v = app_.view()->borrow();
  v->status = std::move(text);
  v->changed = true;
}

void ShellSetupHost::adopt_saved_accounts(AccountList list) {
  // The app hears of the list before it is moved into the view below.
  app_.accounts_saved(list);
  const MailAccount* active = list.active_account();
  auto v = app_.view()->borrow();
  // A first account brings its own (empty) mail document.
  if (v->accounts.entries.empty() && active) v->document = MailDocument(active->settings);
  v->accounts = std::move(list);
  v->changed = true;
  app_.request_relayout();
}

void ShellSetupHost::adopt_remaining_accounts(AccountList list) {
  app_.accounts_saved(list);
  // Runs over the old list, before it is replaced: each account whose address is missing from the
  // new list is forgotten by the app.
  for (const MailAccount& before : app_.view()->peek().accounts.entries) {
    if (!find_account_by_address(list, before.settings.email))
      app_.forget_account(before.settings.email);
  }
  auto v = app_.view()->borrow();
  // The removed account's mail goes with it; the selected account's is shown.
  v->accounts = std::move(list);
  v->settle_account();
  // Selection, marks and bulk mode are cleared, because they may refer to the removed account's
  // messages.
  v->selected.reset();
  v->marked.clear();
  v->bulk_mode = false;
  // The remaining account's Inbox, refreshed at once.
  v->select_folder(FolderRole::Inbox);
  app_.request_relayout();
}

void ShellSetupHost::sheet_opened() {
  // An open context menu is closed when the sheet opens.
  app_.close_context_menu();
  app_.request_relayout();
  app_.view()->borrow()->changed = true;
}

void ShellSetupHost::sheet_closed() {
  app_.request_relayout();
  app_.view()->borrow()->changed = true;
}

// --- the composer ---

const MailAccount* ShellComposerHost::selected_account() const {
  return app_.view()->peek().accounts.active_account();
}

const MailAccount* ShellComposerHost::account_with_address(std::string_view address) const {
  return find_account_by_address(app_.view()->peek().accounts, address);
}

void ShellComposerHost::record(MailAction action) {
  app_.view()->borrow()->record(std::move(action));
}

void ShellComposerHost::store_message(MessageRecord message) {
  auto v = app_.view()->borrow();
  // Into the mail of the account that wrote it.
  MailDocument* document = v->document_of(message.from.email);
  (document != nullptr ? *document : v->document).upsert(std::move(message));
  v->changed = true;
}

std::optional<Uuid> ShellComposerHost::editing_draft() const {
  return app_.editing_draft();
}

void ShellComposerHost::set_editing_draft(std::optional<Uuid> id) {
  app_.set_editing_draft(id);
}

bool ShellComposerHost::has_engine() const {
  return app_.has_engine();
}

bool ShellComposerHost::send_in_flight() const {
  // A send counts as in flight while the app holds a pending send.
  return app_.pending_send().has_value();
}

std::optional<RequestId> ShellComposerHost::begin_send(EngineRequest::Send request,
                                                       MessageRecord sent_copy,
                                                       std::optional<Uuid> draft) {
  return app_.begin_send(std::move(request), std::move(sent_copy), draft);
}

void ShellComposerHost::set_status(std::string text) {
  auto v = app_.view()->borrow();
  v->status = std::move(text);
  v->changed = true;
}

std::int64_t ShellComposerHost::now_minute() const {
  return app_.view()->peek().now_minute;
}

const qdoc::BlobStore& ShellComposerHost::blob_store() const {
  return app_.blob_store();
}

}  // namespace mail
