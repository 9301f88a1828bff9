#pragma once
// The mail engine: one background thread "mail-engine" that takes requests
// from an unbounded channel, carries each one out to the end on a backend,
// and answers on a second channel, always finishing with Completed.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "concurrency/channel.h"
#include "engine/worker/request.h"
#include "engine/worker/watch_times.h"
#include "model/accounts/mailbox_roles.h"
#include "net/imap_session/limits.h"

namespace mail {

// The engine's bounds are those of the IMAP connections it opens.
using EngineLimits = ConnectionLimits;

using ResultSender = concurrency::Sender<EngineResult>;

// Runs one request to the end on the calling thread and sends zero or more
// results (never Completed; the worker adds it).
class Backend {
 public:
  virtual ~Backend() = default;
  virtual void handle(EngineRequest request, const ResultSender& results) = 0;
  [[nodiscard]] virtual bool is_live() const = 0;
  // Called from another thread when the engine shuts down: the request in
  // hand gives up its I/O promptly, and later ones fail at once.
  virtual void stop() {}
  // Called from another thread when an account is removed: whatever the
  // backend keeps doing for it on its own (watching its Inbox) ends at once.
  virtual void forget_account(const std::string& email) { (void)email; }
  // Work of lower priority than any request (keeping the stores up to
  // date), done in bounded steps while no request waits.
  [[nodiscard]] virtual bool has_background_work() const { return false; }
  // One step of it; `request_waiting` tells when a request arrived, and the
  // step then ends at its next safe point. Sends results of its own (never
  // Completed).
  virtual void background_step(const ResultSender& results,
                               const std::function<bool()>& request_waiting) {
    (void)results;
    (void)request_waiting;
  }
};

// The error of a request cut short, or not started, because the engine stops.
inline constexpr std::string_view shutting_down_text = "Mail is shutting down";

// Answers every request with a failure that explains why nothing was sent.
class OfflineBackend final : public Backend {
 public:
  void handle(EngineRequest request, const ResultSender& results) override;
  [[nodiscard]] bool is_live() const override { return false; }
};

// The live backend: an Asio runtime run by exactly two threads and the shared
// TLS client configuration. Fails when either cannot be built. Where each
// account's folder roles live is kept in `roles` (in memory only when none
// is given).
// With `store_folder`, each account's mail is kept in its store there
// (engine/store): after a refresh or connect the engine goes on, while no
// request waits, through the account's role folders; and from then on it
// watches the account's Inbox (engine/worker/inbox_watcher.h, with
// `watch_times`) and sends what changes there as Stored results.
[[nodiscard]] std::expected<std::unique_ptr<Backend>, std::string> make_live_backend(
    EngineLimits limits = {}, std::shared_ptr<MailboxRoleStore> roles = nullptr,
    std::optional<std::filesystem::path> store_folder = std::nullopt,
    WatchTimes watch_times = {});

// What the shell holds: the request sender, the result receiver and the
// worker thread. Dropping it stops the engine: no more requests are taken,
// the request in hand is cancelled and the worker thread is joined.
class EngineHandle {
 public:
  // A handle without a worker of its own (tests of the channels).
  EngineHandle(concurrency::Sender<EngineRequest> requests,
               concurrency::Receiver<EngineResult> results, bool live)
      : requests_(std::move(requests)), results_(std::move(results)), live_(live) {}
  EngineHandle(EngineHandle&& other) noexcept = default;
  EngineHandle& operator=(EngineHandle&& other) noexcept;
  ~EngineHandle() { stop(); }

  // Puts the request on the channel; false when the worker is gone (the
  // request is dropped and the shell shows "Mail worker is unavailable").
  bool submit(EngineRequest request) { return requests_.send(std::move(request)); }

  // Every result waiting now, without blocking.
  [[nodiscard]] std::vector<EngineResult> drain();

  // Called on the worker's thread whenever a result is posted (the window
  // asks for a frame with it).
  void set_result_notify(std::function<void()> notify) { results_.set_notify(std::move(notify)); }

  // Blocks for the next result (for tools and tests); nothing when the worker is gone.
  [[nodiscard]] std::optional<EngineResult> wait() { return results_.recv(); }

  [[nodiscard]] bool is_live() const { return live_; }

  // The account was removed: the engine stops watching its Inbox at once.
  void forget_account(const std::string& email) {
    if (backend_) backend_->forget_account(email);
  }

  // Stops the engine as dropping the handle does; requests still queued are
  // answered (a live backend fails them at once) before the worker ends.
  // Results already sent can still be drained. Idempotent.
  void stop();

 private:
  friend EngineHandle start_with(std::unique_ptr<Backend> backend);

  concurrency::Sender<EngineRequest> requests_;
  concurrency::Receiver<EngineResult> results_;
  bool live_ = false;
  std::shared_ptr<Backend> backend_;
  std::thread worker_;
};

// Builds the live backend (the offline one, with a warning logged, when that
// fails) and spawns the worker. Throws std::runtime_error("spawn mail engine
// worker") only if the system refuses to create the thread. The accounts'
// mailbox roles are kept in `state_folder` (Mail's local state), or only in
// memory without one.
[[nodiscard]] EngineHandle start(EngineLimits limits = {},
                                 std::optional<std::filesystem::path> state_folder = std::nullopt,
                                 std::optional<std::filesystem::path> store_folder = std::nullopt);

// Spawns the worker over a given backend (tests, the offline build).
[[nodiscard]] EngineHandle start_with(std::unique_ptr<Backend> backend);

// The worker loop itself: until the request channel closes, handle each
// request and send Completed; while none waits, the backend's background
// work. Never lets an error end it.
void run_worker(concurrency::Receiver<EngineRequest> requests, ResultSender results,
                Backend& backend);

}  // namespace mail
