#include "engine/worker/account_watchers.h"

#include <system_error>
#include <vector>

#include "log/log.h"

namespace mail {

void AccountWatchers::watch(const AccountSettings& account, const ResultSender& results) {
  std::unique_ptr<InboxWatcher> replaced;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    auto& slot = watchers_[account.email];
    if (slot && slot->account() == account && !slot->ended()) return;
    replaced = std::move(slot);
    if (replaced) replaced->stop();
    WatchContext context = context_;
    context.results = results;
    try {
      slot = std::make_unique<InboxWatcher>(account, std::move(context));
    } catch (const std::system_error& e) {
      // NB: without a watcher new mail still comes with each refresh.
      zlog::warn(zlog::engine, "mail: cannot start the Inbox watch", {{"error", e.what()}});
      watchers_.erase(account.email);
    }
  }
  // The one replaced is waited for outside the lock.
  replaced.reset();
}

void AccountWatchers::forget(const std::string& email) {
  std::unique_ptr<InboxWatcher> gone;
  {
    std::lock_guard lock(mutex_);
    auto it = watchers_.find(email);
    if (it == watchers_.end()) return;
    gone = std::move(it->second);
    watchers_.erase(it);
  }
  gone.reset();
}

void AccountWatchers::stop_all() {
  std::vector<std::unique_ptr<InboxWatcher>> all;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    for (auto& [email, watcher] : watchers_) all.push_back(std::move(watcher));
    watchers_.clear();
  }
  // Every one told first, so that they end together.
  for (auto& w : all) w->stop();
  all.clear();
}

std::size_t AccountWatchers::count() {
  std::lock_guard lock(mutex_);
  return watchers_.size();
}

}  // namespace mail
