#pragma once
// One piece of work on a named thread of its own, with a one-shot result:
// the body runs once and may send one value; the owner polls without ever
// blocking. Dropping the task sets its cancel flag, which the body watches;
// the thread goes to a reaper, which joins it once it has ended.

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "concurrency/channel.h"
#include "concurrency/thread_name.h"
#include "concurrency/thread_reaper.h"

namespace concurrency {

template <typename T>
class WorkerTask {
 public:
  using Body = std::function<std::optional<T>(const std::atomic<bool>& cancel)>;

  // Starts the thread; `on_end` runs on it once the result (if any) can be
  // polled, to wake the owner. An error holds the system's reason when the
  // thread cannot start.
  static std::expected<std::unique_ptr<WorkerTask>, std::string> start(
      std::string_view thread_name, Body body, std::function<void()> on_end,
      ThreadReaper& reaper);

  WorkerTask(const WorkerTask&) = delete;
  WorkerTask& operator=(const WorkerTask&) = delete;
  ~WorkerTask() { cancel_->store(true); }

  // Nothing yet: none. Ended: the result, or none inside when the body
  // ended without one (or threw).
  [[nodiscard]] std::optional<std::optional<T>> poll();
  [[nodiscard]] const std::atomic<bool>& cancel_flag() const { return *cancel_; }

 private:
  WorkerTask() = default;
  Receiver<T> results_;
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
};

template <typename T>
std::expected<std::unique_ptr<WorkerTask<T>>, std::string> WorkerTask<T>::start(
    std::string_view thread_name, Body body, std::function<void()> on_end, ThreadReaper& reaper) {
  std::unique_ptr<WorkerTask> task(new WorkerTask());
  auto [tx, rx] = make_channel<T>();
  task->results_ = std::move(rx);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread thread([name = std::string(thread_name), body = std::move(body), tx = std::move(tx),
                        cancel = task->cancel_, on_end = std::move(on_end), ended]() mutable {
      name_current_thread(name);
      try {
        if (std::optional<T> result = body(*cancel)) tx.send(std::move(*result));
      } catch (...) {
        // Ends without a result; the owner says so.
      }
      // The sender goes before the wake-up, so the owner's next look sees the end.
      { auto gone = std::move(tx); }
      ended->store(true);
      if (on_end) on_end();
    });
    reaper.keep(std::move(thread), std::move(ended));
  } catch (const std::system_error& e) {
    return std::unexpected(e.code().message());
  }
  return task;
}

template <typename T>
std::optional<std::optional<T>> WorkerTask<T>::poll() {
  if (std::optional<T> value = results_.try_recv()) return std::optional<T>(std::move(*value));
  if (results_.senders_gone()) {
    // A value may have arrived between the two looks.
    if (std::optional<T> value = results_.try_recv()) return std::optional<T>(std::move(*value));
    return std::optional<T>();
  }
  return std::nullopt;
}

}  // namespace concurrency
