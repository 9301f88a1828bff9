#pragma once
// The background sync of the accounts' stores: which role folders are left
// to go through for which account, the stores opened for them, and one pass
// over a folder on a connection of its own.

#include <asio/awaitable.hpp>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "engine/store/mail_store.h"
#include "engine/worker/imap_ops.h"
#include "engine/worker/mailbox_sync.h"
#include "model/accounts/account_settings.h"
#include "model/accounts/mailbox_roles.h"
#include "net/imap_session/account_log_in.h"

namespace mail {

// The role folders a background sync goes through, Inbox first (Starred is
// Inbox's flagged messages and has no mailbox of its own).
inline constexpr FolderRole store_sync_order[] = {FolderRole::Inbox,   FolderRole::Sent,
                                                  FolderRole::Drafts,  FolderRole::Archive,
                                                  FolderRole::Trash,   FolderRole::Junk};

class StoreSyncQueue {
 public:
  struct Job {
    AccountSettings account;
    FolderRole role = FolderRole::Inbox;
  };

  explicit StoreSyncQueue(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // Queues the account's role folders, `first` (or Inbox for Starred) ahead
  // of the others; folders already queued keep their place.
  void schedule(const AccountSettings& account, FolderRole first);
  [[nodiscard]] bool has_work() const { return !jobs_.empty(); }
  std::optional<Job> next();
  // A pass that yielded goes on first next time.
  void resume(Job job) { jobs_.push_front(std::move(job)); }
  // The account's server cannot be reached now: nothing more for it.
  void drop_account(const std::string& email);
  // The account's store, opened on first use (a damaged one is kept aside
  // and made again).
  std::expected<store::MailStore*, store::StoreError> store(const std::string& email);
  // As store(), after every page of the file was read once in this run (a
  // store damaged anywhere is kept aside and made again then). For the
  // background sync, so that a start never waits for a read of the whole file.
  std::expected<store::MailStore*, store::StoreError> checked_store(const std::string& email);

 private:
  std::expected<store::MailStore*, store::StoreError> open_store(const std::string& email,
                                                                 store::OpenCheck check);

  std::filesystem::path folder_;
  std::deque<Job> jobs_;
  std::map<std::string, store::MailStore> stores_;
  std::set<std::string> checked_;  // accounts whose store was read whole
};

// The messages a refresh fetched, written to the store as a sync would
// write them, so that a later start shows them at once. Nothing is written
// for Starred (Inbox's flagged messages, kept under Inbox) nor while the
// store knows the mailbox under another UIDVALIDITY (its sync starts over).
std::expected<void, store::StoreError> store_refreshed(store::MailStore& store, FolderRole role,
                                                       const FetchedFolder& fetched,
                                                       std::size_t body_cap = SyncBounds{}.body_cap);

// The whole raw message of a stored one fetched again (its raw bytes were
// cut at the size cap, or let go under the store's cap) and kept in `store`:
// true when it was. False when the server no longer has it there (or the
// mailbox's UIDVALIDITY changed: a sync fetches the mailbox again).
asio::awaitable<std::expected<bool, Failure>> fetch_stored_raw(
    Connector& connector, const AccountSettings& settings, const Credential& credential,
    store::MailStore& store, const ServerLocation& location);

// Logs in, makes one pass over the role's mailbox into `store` and logs out.
asio::awaitable<std::expected<MailboxSyncReport, Failure>> sync_store_folder(
    Connector& connector, const AccountSettings& settings, const Credential& credential,
    store::MailStore& store, FolderRole role, std::int64_t now_minutes, MailboxRoleStore* roles,
    std::function<bool()> yield, SyncBounds bounds = {});

}  // namespace mail
