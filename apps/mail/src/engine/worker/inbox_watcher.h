#pragma once
// An account's Inbox watched on a connection of its own, so that what happens
// there (new mail, flags set and messages removed by other clients) reaches
// the window within seconds: IDLE (RFC 2177) where the server offers it,
// renewed before the 29 minutes after which a server may end it; otherwise
// NOOP every two minutes. Each change runs the store's pass over the Inbox
// and hands what changed on as a Stored result that answers no request.
//
// A dropped connection is opened again after a pause that starts at one
// second and doubles up to five minutes; a refused sign-in ends the watch
// with WatchStopped. stop() ends it at once, whatever it waits for.

#include <asio/ssl/context.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "engine/worker/engine.h"
#include "engine/worker/watch_times.h"
#include "net/tls/client_context.h"
#include "model/accounts/account_settings.h"
#include "model/accounts/mailbox_roles.h"

namespace mail {

// What every watcher of an engine shares.
struct WatchContext {
  std::shared_ptr<tls::ClientContextOnce> tls;
  EngineLimits limits;
  std::shared_ptr<MailboxRoleStore> roles;
  std::filesystem::path store_folder;  // each account's store is there
  ResultSender results;
  WatchTimes times;
};

class InboxWatcher {
 public:
  // Starts watching on a thread of its own ("mail-watch"). Throws
  // std::system_error when the thread cannot be made.
  InboxWatcher(AccountSettings account, WatchContext context);
  InboxWatcher(const InboxWatcher&) = delete;
  InboxWatcher& operator=(const InboxWatcher&) = delete;
  // stop(), then waits for the thread.
  ~InboxWatcher();

  // Ends the watch: a wait for the server, a pause or an exchange in hand
  // gives up at once. Returns without waiting; any thread.
  void stop();

  [[nodiscard]] const AccountSettings& account() const { return account_; }
  // The watch ended on its own (a refused sign-in; WatchStopped was sent).
  [[nodiscard]] bool ended() const;

 private:
  struct Run;
  AccountSettings account_;
  std::shared_ptr<Run> run_;
  std::thread thread_;
};

}  // namespace mail
