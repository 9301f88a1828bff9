// The live backend: an Asio runtime with two threads drives the sockets and
// timers; the worker thread blocks on each request's coroutine.
#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "engine/worker/account_watchers.h"
#include "engine/worker/engine.h"
#include "engine/worker/imap_ops.h"
#include "engine/worker/live_handlers.h"
#include "engine/worker/pending_changes.h"
#include "engine/worker/store_sync.h"
#include "log/log.h"
#include "model/accounts/credential.h"
#include "net/imap_session/tls_connector.h"
#include "net/smtp_submission/submission.h"
#include "net/tls/client_context.h"

namespace mail {
namespace {

using namespace asio::experimental::awaitable_operators;
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

// A submission keeps the time limits and byte rate of the engine's requests.
smtp::SessionLimits smtp_limits(const EngineLimits& limits) {
  return {limits.connect, limits.response, limits.request, limits.min_rate};
}

class LiveBackend final : public Backend {
 public:
  LiveBackend(std::shared_ptr<tls::ClientContextOnce> tls, EngineLimits limits,
              std::shared_ptr<MailboxRoleStore> roles,
              std::optional<std::filesystem::path> store_folder, WatchTimes watch_times)
      : tls_(std::move(tls)),
        limits_(limits),
        roles_(roles ? std::move(roles) : std::make_shared<MailboxRoleStore>()),
        work_(asio::make_work_guard(io_)) {
    if (store_folder) {
      watchers_.emplace(WatchContext{tls_, limits_, roles_, *store_folder, {}, watch_times});
      stores_.emplace(std::move(*store_folder));
    }
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }

  ~LiveBackend() override {
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
  }

  [[nodiscard]] bool is_live() const override { return true; }

  [[nodiscard]] bool has_background_work() const override {
    return stores_ && stores_->has_work() && !stopping_;
  }

  void background_step(const ResultSender& results,
                       const std::function<bool()>& request_waiting) override {
    auto job = stores_->next();
    if (!job) return;
    auto credential = resolve_credential(job->account);
    if (!credential) return stores_->drop_account(job->account.email);
    auto store = stores_->checked_store(job->account.email);
    if (!store) return stores_->drop_account(job->account.email);
    const std::int64_t now = current_minute();
    auto report = block_on<MailboxSyncReport>([&](Connector& connector) {
      return sync_store_folder(connector, job->account, *credential, **store, job->role, now,
                               roles_.get(), request_waiting);
    });
    if (!report) {
      // NB: the next refresh that reaches the server starts the sync again.
      zlog::warn(zlog::engine, "mail: background sync stopped",
                 {{"folder", std::string(folder_key(job->role))}, {"error", report.error().message}});
      return stores_->drop_account(job->account.email);
    }
    if (report->store_error) {
      // NB: the store takes nothing more (a full disk): the sync of the
      // account stops until the next refresh that reaches the server, and
      // the window says why; what was stored stays readable.
      zlog::warn(zlog::engine, "mail: background sync stopped by the mail store",
                 {{"folder", std::string(folder_key(job->role))},
                  {"error", report->store_error->message}});
      stores_->drop_account(job->account.email);
    }
    // NB: made before the job goes back to the queue: a pass that yielded
    // hands on what it stored under its account too.
    EngineResult::Stored stored{new_request_id(), job->account.email, job->role};
    if (!report->store_error && !report->complete) stores_->resume(std::move(*job));
    if (report->mailbox.empty() && !report->store_error) return;
    stored.changed = std::move(report->flags_changed);
    stored.removed = std::move(report->removed);
    stored.complete = report->complete;
    if (report->store_error) stored.problem = store_problem(*report->store_error);
    if (!report->mailbox.empty()) {
      if (auto state = (*store)->folder(report->mailbox); state && *state) {
        stored.last_sync = (*state)->last_sync;
        // NB: exactly what this pass stored: the Inbox watch may store
        // chunks of the same mailbox meanwhile and hands on its own. A
        // message whose body was filled in comes again with its preview.
        const std::vector<std::uint32_t> uids = report->stored_uids();
        if (!uids.empty()) {
          auto added = (*store)->list_records_of(report->mailbox, uids);
          if (added) stored.messages = std::move(*added);
          else zlog::warn(zlog::engine, "mail: cannot read the mail store", {{"error", added.error().message}});
        }
      }
    }
    results.send(std::move(stored));
  }

  void stop() override {
    {
      std::lock_guard lock(stop_mutex_);
      stopping_ = true;
      if (cancel_current_) cancel_current_();
    }
    if (watchers_) watchers_->stop_all();
  }

  void forget_account(const std::string& email) override {
    if (watchers_) watchers_->forget(email);
  }

  void handle(EngineRequest request, const ResultSender& results) override {
    const RequestId id = request.id();
    const RequestKind kind = request.kind();
    auto fail = [&](Failure failure) {
      results.send(EngineResult::Failed{kind, id, std::string(live_operation(kind)),
                                        std::move(failure.message), failure.kind});
    };
    // Flags, moves and purges are kept in the account's store until the
    // server confirms them (even when the engine is stopping).
    if (stores_ && keep_change(request, results)) return;
    // NB: once the engine stops, what is still queued is answered at once.
    if (stopping_) return fail(Failure(std::string(shutting_down_text)));
    if (auto* sign_in = std::get_if<EngineRequest::OAuthSignIn>(&request.value)) {
      live_oauth_sign_in(std::move(*sign_in), results, stopping_);
      return;
    }
    const AccountSettings& account = std::visit(
        [](const auto& r) -> const AccountSettings& {
          if constexpr (requires { r.account; })
            return r.account;
          else
            std::abort();  // unreachable: OAuthSignIn was handled above
        },
        request.value);
    auto credential = resolve_credential(account);
    // NB: without a credential the user has to sign in (again) or give a password.
    if (!credential) return fail(Failure(ConnectionErrorKind::Credential, credential.error()));

    std::visit(
        [&](auto& r) {
          using T = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<T, EngineRequest::Connect>)
            connect(r, *credential, results, fail);
          else if constexpr (std::is_same_v<T, EngineRequest::Refresh>)
            refresh(r, *credential, results, fail);
          else if constexpr (std::is_same_v<T, EngineRequest::SyncFlags>)
            flags(r, *credential, fail);
          else if constexpr (std::is_same_v<T, EngineRequest::Move>)
            move(r, *credential, fail);
          else if constexpr (std::is_same_v<T, EngineRequest::Purge>)
            purge(r, *credential, fail);
          else if constexpr (std::is_same_v<T, EngineRequest::Send>)
            send(r, *credential, results);
          else if constexpr (std::is_same_v<T, EngineRequest::FetchWhole>)
            fetch_whole(r, *credential, fail);
        },
        request.value);
  }

 private:
  // Runs one coroutine on the runtime (on its own strand) and blocks the
  // calling thread until it has finished.
  // The request races a watcher that ends when stop() is called; whichever
  // ends first cancels the other, and a cancelled request's I/O ends at once.
  template <typename T, typename Make>
  std::expected<T, Failure> block_on(Make make) {
    auto strand = asio::make_strand(io_);
    auto stop_timer =
        std::make_shared<asio::steady_timer>(strand, asio::steady_timer::time_point::max());
    {
      std::lock_guard lock(stop_mutex_);
      if (stopping_) return std::unexpected(Failure(std::string(shutting_down_text)));
      cancel_current_ = [strand, stop_timer] {
        asio::post(strand, [stop_timer] { stop_timer->cancel(); });
      };
    }
    struct Forget {
      LiveBackend& self;
      ~Forget() {
        std::lock_guard lock(self.stop_mutex_);
        self.cancel_current_ = nullptr;
      }
    } forget{*this};

    auto tls = tls_->get();
    if (!tls) return std::unexpected(Failure(tls.error()));
    auto connector = make_tls_connector(strand, *tls, limits_);
    auto watch = [this, stop_timer]() -> asio::awaitable<void> {
      // On the strand, as is stop()'s cancel: either the flag is seen here or
      // the wait below is pending when the cancel runs.
      if (stopping_) co_return;
      co_await stop_timer->async_wait(use_tuple);
    };
    auto request = [&]() -> asio::awaitable<std::expected<T, Failure>> {
      auto outcome = co_await (make(*connector) || watch());
      if (outcome.index() == 1) co_return std::unexpected(Failure(std::string(shutting_down_text)));
      co_return std::move(std::get<0>(outcome));
    };
    try {
      auto future = asio::co_spawn(strand, request(), asio::use_future);
      return future.get();
    } catch (const std::exception& e) {
      return std::unexpected(Failure(std::string(e.what())));
    }
  }

  // Makes one kept change on the server; the credential is resolved once.
  ChangeSender change_sender(const AccountSettings& account, const Credential* known) {
    auto resolved = std::make_shared<std::optional<std::expected<Credential, std::string>>>();
    if (known != nullptr) resolved->emplace(*known);
    return [this, account, resolved](const store::PendingChange& change)
               -> std::expected<void, Failure> {
      if (!*resolved) resolved->emplace(resolve_credential(account));
      if (!**resolved) return std::unexpected(Failure(ConnectionErrorKind::Credential, (*resolved)->error()));
      const Credential& c = ***resolved;
      return block_on<void>([&](Connector& connector) {
        switch (change.kind) {
          case store::PendingKind::Move:
            return move_message(connector, account, c, change.message, change.target, roles_.get());
          case store::PendingKind::Purge:
            return purge_message(connector, account, c, change.message, roles_.get());
          case store::PendingKind::Flags:
            break;
        }
        return sync_flags(connector, account, c, change.message, roles_.get());
      });
    };
  }

  bool keep_change(const EngineRequest& request, const ResultSender& results) {
    if (!pending_change_of(request)) return false;
    auto store = stores_->store(request.account_email());
    if (!store) return false;
    const AccountSettings& account = std::visit(
        [](const auto& r) -> const AccountSettings& {
          if constexpr (requires { r.account; })
            return r.account;
          else
            std::abort();  // unreachable: only flag, move and purge requests get here
        },
        request.value);
    return keep_and_send_change(**store, request, change_sender(account, nullptr),
                                [this] { return stopping_.load(); }, results);
  }

  // What a refresh showed, kept for the next start.
  void store_refresh(const std::string& email, FolderRole role, const FetchedFolder& fetched) {
    auto store = stores_->store(email);
    if (!store) return;
    if (auto kept = store_refreshed(**store, role, fetched); !kept)
      zlog::warn(zlog::engine, "mail: cannot keep the refreshed mail in the store",
                 {{"error", kept.error().message}});
  }

  // The account's kept changes, sent now (before anything else is asked of
  // its server); why the server could not be reached, if so.
  std::optional<Failure> replay_changes(const AccountSettings& account, const Credential& c,
                                        const ResultSender& results) {
    if (!stores_) return std::nullopt;
    auto store = stores_->store(account.email);
    if (!store) return std::nullopt;
    auto waiting = (*store)->pending_count();
    if (!waiting || *waiting == 0) return std::nullopt;
    auto report = replay_pending(**store, change_sender(account, &c),
                                 [this] { return stopping_.load(); });
    if (!report) return std::nullopt;
    results.send(report->result(account.email));
    if (report->stopped && report->stopped->kind != ConnectionErrorKind::Unclassified)
      return report->stopped;
    return std::nullopt;
  }

  template <typename Fail>
  void connect(EngineRequest::Connect& r, const Credential& c, const ResultSender& results,
               Fail& fail) {
    auto names = block_on<std::vector<std::string>>(
        [&](Connector& connector) { return list_folders(connector, r.account, c, roles_.get()); });
    if (!names) return fail(names.error());
    replay_changes(r.account, c, results);
    if (stores_) stores_->schedule(r.account, FolderRole::Inbox);
    if (watchers_) watchers_->watch(r.account, results);
    results.send(EngineResult::Connected{r.id, r.account.email});
    results.send(EngineResult::FoldersListed{r.id, r.account.email, std::move(*names)});
  }

  template <typename Fail>
  void refresh(EngineRequest::Refresh& r, const Credential& c, const ResultSender& results,
               Fail& fail) {
    // NB: kept changes go first, so that what is fetched already shows them.
    if (auto down = replay_changes(r.account, c, results)) return fail(std::move(*down));
    const std::int64_t now = current_minute();
    auto fetched = block_on<FetchedFolder>([&](Connector& connector) {
      return fetch_folder_messages(connector, r.account, c, r.folder, now, roles_.get(),
                                   stores_.has_value());
    });
    if (!fetched) return fail(fetched.error());
    if (stores_) {
      store_refresh(r.account.email, r.folder, *fetched);
      stores_->schedule(r.account, r.folder);
    }
    if (watchers_) watchers_->watch(r.account, results);
    results.send(
        EngineResult::Refreshed{r.folder, r.id, r.account.email, std::move(fetched->records)});
  }

  template <typename Fail>
  void flags(EngineRequest::SyncFlags& r, const Credential& c, Fail& fail) {
    auto done = block_on<void>([&](Connector& connector) {
      return sync_flags(connector, r.account, c, r.message, roles_.get());
    });
    if (!done) fail(done.error());
  }

  template <typename Fail>
  void move(EngineRequest::Move& r, const Credential& c, Fail& fail) {
    auto done = block_on<void>([&](Connector& connector) {
      return move_message(connector, r.account, c, r.message, r.target, roles_.get());
    });
    if (!done) fail(done.error());
  }

  template <typename Fail>
  void purge(EngineRequest::Purge& r, const Credential& c, Fail& fail) {
    auto done = block_on<void>([&](Connector& connector) {
      return purge_message(connector, r.account, c, r.message, roles_.get());
    });
    if (!done) fail(done.error());
  }

  template <typename Fail>
  void fetch_whole(EngineRequest::FetchWhole& r, const Credential& c, Fail& fail) {
    if (!stores_) return fail(Failure(std::string("no mail is kept on this computer")));
    auto store = stores_->store(r.account.email);
    if (!store) return fail(Failure(store_problem(store.error())));
    auto kept = block_on<bool>([&](Connector& connector) {
      return fetch_stored_raw(connector, r.account, c, **store, r.location);
    });
    if (!kept) return fail(kept.error());
    if (!*kept) fail(Failure(std::string("the server no longer has this message where it was")));
  }

  void send(EngineRequest::Send& r, const Credential& c, const ResultSender& results) {
    const AccountSettings account = r.account;  // r is handed on below
    const DraftData draft = r.draft;
    // NB: the submission runs on this runtime like every IMAP request, so
    // stop() ends a send at once.
    const Submitter submit = [&](std::string_view mime) {
      return block_on<std::uint64_t>([&](Connector&) {
        return submit_message(account, c, draft, mime, *tls_->get(), smtp_limits(limits_));
      });
    };
    const SentCopier copy = [&](std::string_view mime) {
      return block_on<void>([&](Connector& connector) {
        return append_sent(connector, account, c, mime, roles_.get());
      });
    };
    live_send(std::move(r), results, submit, copy);
  }

  // Made when the first connection needs it, on the thread that asks.
  std::shared_ptr<tls::ClientContextOnce> tls_;
  std::optional<StoreSyncQueue> stores_;  // only the worker thread uses it
  std::optional<AccountWatchers> watchers_;  // with a store folder
  EngineLimits limits_;
  std::shared_ptr<MailboxRoleStore> roles_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
  std::mutex stop_mutex_;
  std::atomic<bool> stopping_{false};
  std::function<void()> cancel_current_;  // of the request in hand; under stop_mutex_
};

}  // namespace

std::expected<std::unique_ptr<Backend>, std::string> make_live_backend(
    EngineLimits limits, std::shared_ptr<MailboxRoleStore> roles,
    std::optional<std::filesystem::path> store_folder, WatchTimes watch_times) {
  // NB: only the user's extra authority is read now, as it is what can be
  // wrong; the context with the built-in roots is made by the first
  // connection, off the window's start.
  if (auto ok = tls::check_extra_ca(); !ok) return std::unexpected(ok.error());
  try {
    return std::unique_ptr<Backend>(
        std::make_unique<LiveBackend>(std::make_shared<tls::ClientContextOnce>(), limits, std::move(roles),
                                      std::move(store_folder), watch_times));
  } catch (const std::exception& e) {
    return std::unexpected(std::string("cannot start the mail runtime: ") + e.what());
  }
}

}  // namespace mail
