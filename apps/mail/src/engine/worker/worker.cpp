/*
 * Runs the mail engine on a thread of its own. start picks a live or offline backend, and
 * start_with opens a request channel and a result channel and spawns run_worker. run_worker
 * answers each request through the backend and, while no request waits, gives the backend
 * background steps. The EngineHandle keeps the request sender and the result receiver: the shell
 * collects results with drain, and stop closes the request side, stops the backend and joins the
 * thread.
 */
#include <pthread.h>

#include <stdexcept>
#include <thread>

#include "engine/worker/engine.h"
#include "log/log.h"
#include "model/accounts/credential.h"
#include "net/oauth/sign_in.h"

namespace mail {

EngineHandle& EngineHandle::operator=(EngineHandle&& other) noexcept {
  if (this != &other) {
    // Joins the current worker first, because move-assigning onto a std::thread that is still
    // joinable calls std::terminate.
    stop();
    requests_ = std::move(other.requests_);
    results_ = std::move(other.results_);
    live_ = other.live_;
    backend_ = std::move(other.backend_);
    worker_ = std::move(other.worker_);
  }
  return *this;
}

void EngineHandle::stop() {
  requests_ = concurrency::Sender<EngineRequest>();  // the worker's loop ends once the queue is empty
  if (backend_) backend_->stop();
  if (worker_.joinable()) worker_.join();
  backend_.reset();
}

std::vector<EngineResult> EngineHandle::drain() {
  std::vector<EngineResult> out;
  while (auto r = results_.try_recv()) out.push_back(std::move(*r));
  return out;
}

void run_worker(concurrency::Receiver<EngineRequest> requests, ResultSender results,
                Backend& backend) {
  // Handed to background_step so a step can see that a request has been queued; it only looks at
  // the queue.
  const std::function<bool()> waiting = [&requests] { return requests.has_waiting(); };
  for (;;) {
    auto request = requests.try_recv();
    if (!request) {
      // Background work runs only between requests and only while a sender remains. Once the
      // handle drops its sender, the worker falls to the blocking recv and leaves when the queue
      // is drained.
      if (backend.has_background_work() && !requests.senders_gone()) {
        try {
          backend.background_step(results, waiting);
        } catch (const std::exception& e) {
          zlog::warn(zlog::engine, "mail: background sync step failed", {{"error", e.what()}});
        }
        continue;
      }
      request = requests.recv();
      // An empty recv means every sender is gone and nothing is left queued.
      if (!request) break;
    }
    // Id and kind are read before the request is moved into handle, so a Failed answer can still
    // name them.
    const RequestId id = request->id();
    const RequestKind kind = request->kind();
    try {
      backend.handle(std::move(*request), results);
    } catch (const std::exception& e) {
      // NB: a backend should turn every error into Failed itself; this is the
      // last line that keeps the worker alive and the request answered.
      results.send(EngineResult::Failed{kind, id, std::string(live_operation(kind)), e.what()});
    } catch (...) {
      results.send(EngineResult::Failed{kind, id, std::string(live_operation(kind)),
                                        "unexpected engine error"});
    }
    results.send(EngineResult::Completed{id, kind});  // ignored when the shell is gone
  }
}

EngineHandle start_with(std::unique_ptr<Backend> backend) {
  auto [request_tx, request_rx] = concurrency::make_channel<EngineRequest>();
  auto [result_tx, result_rx] = concurrency::make_channel<EngineResult>();
  EngineHandle handle(std::move(request_tx), std::move(result_rx), backend->is_live());
  handle.backend_ = std::move(backend);
  try {
    // The thread copies the backend pointer, so its backend stays alive after stop resets
    // backend_.
    handle.worker_ = std::thread([rx = std::move(request_rx), tx = std::move(result_tx),
                                  backend = handle.backend_]() mutable {
      pthread_setname_np(pthread_self(), "mail-engine");
      run_worker(std::move(rx), std::move(tx), *backend);
    });
  } catch (const std::system_error& e) {
    // A thread that cannot be spawned is logged and reported as runtime_error; no handle is
    // returned.
    zlog::error(zlog::engine, "mail: spawn mail engine worker", {{"error", e.what()}});
    throw std::runtime_error("spawn mail engine worker");
  }
  return handle;
}

EngineHandle start(EngineLimits limits, std::optional<std::filesystem::path> state_folder,
                   std::optional<std::filesystem::path> store_folder) {
  auto roles = std::make_shared<MailboxRoleStore>(mailbox_roles_path(state_folder));
  auto live = make_live_backend(limits, std::move(roles), std::move(store_folder));
  // Without a live backend the engine still starts, on OfflineBackend, so the caller gets a handle
  // either way.
  if (!live) {
    zlog::warn(zlog::engine, "mail: live engine unavailable, using offline backend",
               {{"error", live.error()}});
    return start_with(std::make_unique<OfflineBackend>());
  }
  // Due OAuth tokens are refreshed at the providers' token endpoints.
  set_token_refresher(token_refresher());
  // The refresher is set before the worker starts, so even the first request can refresh a due
  // token.
  return start_with(std::move(*live));
}

}  // namespace mail
