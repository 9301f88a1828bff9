#pragma once
// The engine's watchers, one per account whose Inbox it watches: started
// when a connect or refresh of the account succeeded, replaced when the
// account's settings changed or its watcher ended, and ended when the
// account goes or the engine stops.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/worker/inbox_watcher.h"

namespace mail {

class AccountWatchers {
 public:
  // `context.results` is taken from the first watch().
  explicit AccountWatchers(WatchContext context) : context_(std::move(context)) {}
  AccountWatchers(const AccountWatchers&) = delete;
  AccountWatchers& operator=(const AccountWatchers&) = delete;
  ~AccountWatchers() { stop_all(); }

  // Watches the account's Inbox, unless a watcher with these very settings
  // runs already.
  void watch(const AccountSettings& account, const ResultSender& results);
  // The account is gone: its watcher ends at once. Any thread.
  void forget(const std::string& email);
  // Ends every watcher at once and waits for their threads; no watch starts
  // after. Any thread.
  void stop_all();

  // The accounts watched now (tests).
  [[nodiscard]] std::size_t count();

 private:
  std::mutex mutex_;
  WatchContext context_;
  std::map<std::string, std::unique_ptr<InboxWatcher>> watchers_;
  bool stopped_ = false;
};

}  // namespace mail
