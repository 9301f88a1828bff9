#pragma once
// The sheet's background work: provider discovery and account verification,
// each on a named thread of its own that reports once through a one-shot
// slot, watches a shared cancel flag, and wakes the window when it ends.
// Nothing here blocks the UI thread; threads of discarded work are joined
// once they have ended, or when the owner goes (after being told to stop).

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/verification/verify.h"
#include "engine/worker/channel.h"
#include "model/accounts/account_settings.h"
#include "model/accounts/storage_location.h"
#include "net/discovery/provider.h"

namespace zarn_ui {
class FrameWaker;
}

namespace mail {

// The bodies the worker threads run; tests substitute their own.
struct SetupWorkers {
  // Success, an error text, or nothing (ended without a result).
  std::function<VerifyOutcome(const AccountSettings&, const std::atomic<bool>& cancel)> verify;
  // A provider, or none when nothing was found.
  std::function<std::optional<ProviderSettings>(const std::string& email,
                                                const std::atomic<bool>& cancel)>
      discover;

  // The real checks; verification reads OAuth tokens from the vault where
  // the accounts are stored.
  static SetupWorkers live(const StorageLocation& storage);
};

inline constexpr std::string_view discovery_thread_name = "mail-provider-discovery";
inline constexpr std::string_view verification_thread_name = "mail-account-validation";

// Threads whose work was discarded or has finished: joined once ended.
class ThreadReaper {
 public:
  ThreadReaper() = default;
  ThreadReaper(const ThreadReaper&) = delete;
  ThreadReaper& operator=(const ThreadReaper&) = delete;
  ~ThreadReaper();

  void keep(std::thread thread, std::shared_ptr<std::atomic<bool>> ended);
  // Joins the threads that have ended; never waits.
  void reap();
  [[nodiscard]] std::size_t size() const { return threads_.size(); }

 private:
  struct Kept {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::vector<Kept> threads_;
};

// One piece of work on its own thread with a one-shot result. Dropping it
// sets the cancel flag; its thread goes to the reaper.
template <typename T>
class WorkerTask {
 public:
  using Body = std::function<std::optional<T>(const std::atomic<bool>& cancel)>;

  // Starts the thread; an error holds the system's reason when it cannot.
  static std::expected<std::unique_ptr<WorkerTask>, std::string> start(
      std::string_view thread_name, Body body, std::shared_ptr<zarn_ui::FrameWaker> waker,
      ThreadReaper& reaper);

  WorkerTask(const WorkerTask&) = delete;
  WorkerTask& operator=(const WorkerTask&) = delete;
  ~WorkerTask() { cancel_->store(true); }

  // Nothing yet: none. Ended: the result, or none inside when the worker
  // ended without sending one.
  [[nodiscard]] std::optional<std::optional<T>> poll();
  [[nodiscard]] const std::atomic<bool>& cancel_flag() const { return *cancel_; }

 private:
  WorkerTask() = default;
  Receiver<T> results_;
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
};

// Names the calling thread (Linux keeps its first 15 bytes).
void name_current_thread(std::string_view name);

}  // namespace mail

#include "ui/setup_sheet/setup_work_impl.h"
