#include "engine/worker/store_sync.h"

#include <algorithm>

#include "engine/store/store_path.h"
#include "engine/worker/mailbox_roles.h"
#include "log/log.h"

namespace mail {

void StoreSyncQueue::schedule(const AccountSettings& account, FolderRole first) {
  if (first == FolderRole::Starred) first = FolderRole::Inbox;
  auto queued = [&](FolderRole role) {
    return std::any_of(jobs_.begin(), jobs_.end(), [&](const Job& j) {
      return j.account.email == account.email && j.role == role;
    });
  };
  if (!queued(first)) jobs_.push_front({account, first});
  for (FolderRole role : store_sync_order)
    if (!queued(role)) jobs_.push_back({account, role});
}

std::optional<StoreSyncQueue::Job> StoreSyncQueue::next() {
  if (jobs_.empty()) return std::nullopt;
  Job job = std::move(jobs_.front());
  jobs_.pop_front();
  return job;
}

void StoreSyncQueue::drop_account(const std::string& email) {
  std::erase_if(jobs_, [&](const Job& j) { return j.account.email == email; });
}

std::expected<store::MailStore*, store::StoreError> StoreSyncQueue::store(
    const std::string& email) {
  if (auto it = stores_.find(email); it != stores_.end()) return &it->second;
  auto opened = store::MailStore::open(store::store_file(folder_, email));
  if (!opened) {
    zlog::warn(zlog::engine, "mail: cannot open the mail store", {{"error", opened.error().message}});
    return std::unexpected(opened.error());
  }
  if (opened->kept_aside())
    zlog::warn(zlog::engine, "mail: a damaged mail store was kept aside and made again",
               {{"kept", opened->kept_aside()->string()}});
  return &stores_.emplace(email, std::move(*opened)).first->second;
}

asio::awaitable<std::expected<MailboxSyncReport, Failure>> sync_store_folder(
    Connector& connector, const AccountSettings& settings, const Credential& credential,
    store::MailStore& store, FolderRole role, std::int64_t now_minutes, MailboxRoleStore* roles,
    std::function<bool()> yield, SyncBounds bounds) {
  auto session = co_await connect_and_log_in(connector, settings, credential);
  if (!session) co_return std::unexpected(session.error());
  AccountMailboxes mailboxes(roles, settings, credential);
  auto report = co_await sync_mailbox(**session, mailboxes, store, role, settings.email,
                                      now_minutes, bounds, yield);
  if (report) co_await (*session)->log_out();
  co_return report;
}

}  // namespace mail
