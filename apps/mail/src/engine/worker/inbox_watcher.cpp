#include "engine/worker/inbox_watcher.h"

#include <pthread.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <optional>

#include "engine/store/mail_store.h"
#include "engine/store/store_path.h"
#include "engine/worker/imap_ops.h"
#include "engine/worker/mailbox_sync.h"
#include "log/log.h"
#include "model/accounts/credential.h"
#include "net/imap_session/account_log_in.h"
#include "net/imap_session/tls_connector.h"
#include "text_codec/ascii.h"

namespace mail {
namespace {

using namespace asio::experimental::awaitable_operators;
constexpr auto use_tuple = asio::experimental::as_tuple(asio::use_awaitable);

// What makes the watcher look at the Inbox again: new or removed messages,
// changed flags.
bool tells_of_change(const imap::Response& r) {
  if (const auto* n = std::get_if<imap::Numbered>(&r))
    return text_codec::iequals(n->name, "EXISTS") || text_codec::iequals(n->name, "EXPUNGE");
  if (std::holds_alternative<imap::Fetch>(r)) return true;
  if (const auto* o = std::get_if<imap::Other>(&r)) return text_codec::iequals(o->name, "VANISHED");
  return false;
}

// Passes in a row while the server keeps telling of news during them.
constexpr int max_passes = 5;

}  // namespace

struct InboxWatcher::Run {
  Run(AccountSettings a, WatchContext c) : account(std::move(a)), context(std::move(c)) {}

  AccountSettings account;
  WatchContext context;
  asio::io_context io{1};
  asio::steady_timer stop_timer{io, asio::steady_timer::time_point::max()};
  std::atomic<bool> stopping{false};
  std::atomic<bool> ended{false};
  std::atomic<bool> finished{false};  // the thread's work is over
  std::optional<store::MailStore> store;

  void main() {
    pthread_setname_np(pthread_self(), "mail-watch");
    asio::co_spawn(
        io, [this]() -> asio::awaitable<void> { co_await (watch() || until_stopped()); },
        [this](std::exception_ptr e) {
          if (!e) return;
          try {
            std::rethrow_exception(e);
          } catch (const std::exception& x) {
            zlog::warn(zlog::engine, "mail: the Inbox watch ended", {{"error", x.what()}});
          }
        });
    try {
      io.run();
    } catch (const std::exception& x) {
      zlog::warn(zlog::engine, "mail: the Inbox watch ended", {{"error", x.what()}});
    }
    finished = true;
  }

  asio::awaitable<void> until_stopped() {
    // NB: on the watch's own thread, as is stop()'s cancel: either the flag
    // is seen here or the wait below is pending when the cancel runs.
    if (stopping) co_return;
    co_await stop_timer.async_wait(use_tuple);
  }

  asio::awaitable<void> watch() {
    auto pause = context.times.first_retry;
    for (;;) {
      if (stopping) co_return;
      auto credential = resolve_credential(account);
      if (!credential) co_return end(Failure(ConnectionErrorKind::Credential, credential.error()));
      const auto began = std::chrono::steady_clock::now();
      auto lost = co_await connection(*credential);
      if (stopping) co_return;
      if (needs_sign_in(lost.kind)) co_return end(lost);
      if (std::chrono::steady_clock::now() - began >= context.times.steady)
        pause = context.times.first_retry;
      zlog::info(zlog::engine, "mail: the Inbox watch lost its connection",
                 {{"error", lost.message}, {"retry_ms", std::to_string(pause.count())}});
      asio::steady_timer timer(io, pause);
      co_await timer.async_wait(use_tuple);
      pause = std::min(pause * 2, context.times.last_retry);
    }
  }

  void end(const Failure& why) {
    ended = true;
    zlog::warn(zlog::engine, "mail: the Inbox watch stopped", {{"error", why.message}});
    context.results.send(EngineResult::WatchStopped{new_request_id(), account.email, why.message,
                                                    why.kind});
  }

  // One connection, watched until it fails; what ended it.
  asio::awaitable<Failure> connection(const Credential& credential) {
    // NB: the connection waits up to the IDLE renewal for the server; probes
    // notice a dead link within about two minutes instead.
    ConnectionLimits limits = context.limits;
    if (!limits.keep_alive) limits.keep_alive = dial::KeepAlive{};
    auto tls = context.tls->get();
    if (!tls) co_return Failure(tls.error());
    auto connector = make_tls_connector(io.get_executor(), *tls, limits);
    auto opened = co_await connect_and_log_in(*connector, account, credential);
    if (!opened) co_return opened.error();
    Session& session = **opened;
    const auto broken = [&session](std::string text) {
      return Failure(ConnectionError{session.broken_kind(), std::move(text)});
    };
    AccountMailboxes mailboxes(context.roles.get(), account, credential);
    // NB: what happened while nothing watched is taken in first.
    if (auto taken = co_await take_in(session, mailboxes); !taken) co_return taken.error();
    auto offered = co_await session.has_capability("IDLE");
    if (!offered) co_return broken(offered.error());
    bool idling = *offered;
    for (;;) {
      if (stopping) co_return Failure(std::string(shutting_down_text));
      bool changed = false;
      if (idling) {
        auto out = co_await session.idle(tells_of_change, {context.times.renew, context.limits.response});
        if (!out) co_return broken(out.error());
        if (out->done.status != imap::Status::Ok) {
          zlog::info(zlog::engine, "mail: the server refused IDLE; polling the Inbox",
                     {{"answer", out->done.text}});
          idling = false;
          continue;
        }
        changed = out->woke;
      } else {
        asio::steady_timer timer(io, context.times.poll);
        co_await timer.async_wait(use_tuple);
        if (stopping) co_return Failure(std::string(shutting_down_text));
        session.begin_exchange();
        auto noop = session.commands().build("NOOP", {});
        if (!noop) co_return Failure(noop.error());
        auto out = co_await session.run_ok(std::move(*noop));
        if (!out) co_return broken(out.error());
        changed = std::any_of(out->untagged.begin(), out->untagged.end(), tells_of_change);
      }
      if (changed)
        if (auto taken = co_await take_in(session, mailboxes); !taken) co_return taken.error();
    }
  }

  // Passes over the Inbox until one ran without news arriving meanwhile (its
  // SELECT tells EXISTS once; more was told during its commands, which
  // nothing else reads).
  asio::awaitable<std::expected<void, Failure>> take_in(Session& session,
                                                        AccountMailboxes& mailboxes) {
    for (int n = 0; n < max_passes; ++n) {
      const std::uint64_t before = session.mailbox_news();
      if (auto done = co_await pass(session, mailboxes); !done) co_return done;
      if (session.mailbox_news() - before <= 1) break;
    }
    co_return std::expected<void, Failure>{};
  }

  std::expected<store::MailStore*, Failure> open_store() {
    if (!store) {
      auto opened = store::MailStore::open(store::store_file(context.store_folder, account.email));
      if (!opened) return std::unexpected(Failure("mail store: " + opened.error().message));
      store.emplace(std::move(*opened));
    }
    return &*store;
  }

  // One pass of the store's sync over the Inbox, at most one chunk of
  // messages not stored yet (the rest is the background sync's), and what it
  // stored and what changed sent on.
  asio::awaitable<std::expected<void, Failure>> pass(Session& session,
                                                     AccountMailboxes& mailboxes) {
    using Done = std::expected<void, Failure>;
    session.begin_exchange();
    auto opened = open_store();
    if (!opened) co_return std::unexpected(opened.error());
    store::MailStore& s = **opened;
    int chunks = 0;
    const std::function<bool()> one_chunk = [&chunks] { return chunks++ > 0; };
    auto report = co_await sync_mailbox(session, mailboxes, s, FolderRole::Inbox, account.email,
                                        current_minute(), SyncBounds{}, one_chunk);
    if (!report) co_return std::unexpected(report.error());
    if (report->store_error) co_return std::unexpected(Failure(store_problem(*report->store_error)));
    if (report->mailbox.empty()) co_return Done{};
    // NB: what this pass stored, no more: the background sync hands on what
    // it stores of the same mailbox itself.
    auto records = s.list_records_of(report->mailbox, report->stored_uids());
    if (!records) co_return std::unexpected(Failure("mail store: " + records.error().message));

    if (records->empty() && report->flags_changed.empty() && report->removed.empty())
      co_return Done{};
    EngineResult::Stored stored{new_request_id(), account.email, FolderRole::Inbox};
    stored.messages = std::move(*records);
    stored.changed = std::move(report->flags_changed);
    stored.removed = std::move(report->removed);
    stored.complete = report->complete;
    if (auto state = s.folder(report->mailbox); state && *state) stored.last_sync = (*state)->last_sync;
    context.results.send(std::move(stored));
    co_return Done{};
  }
};

InboxWatcher::InboxWatcher(AccountSettings account, WatchContext context)
    : account_(account), run_(std::make_shared<Run>(std::move(account), std::move(context))) {
  thread_ = std::thread([run = run_] { run->main(); });
}

InboxWatcher::~InboxWatcher() {
  stop();
  // NB: a step that does not heed the cancel at once (a host name being
  // resolved) is left behind after a moment: the context stops, and what
  // waited in it goes with the run.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!run_->finished && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!run_->finished) run_->io.stop();
  if (thread_.joinable()) thread_.join();
}

void InboxWatcher::stop() {
  run_->stopping = true;
  // NB: a plain pointer: the handler runs only while the thread (which
  // holds the run) does, and is dropped with the run otherwise.
  asio::post(run_->io, [run = run_.get()] { run->stop_timer.cancel(); });
}

bool InboxWatcher::ended() const {
  return run_->ended;
}

}  // namespace mail
