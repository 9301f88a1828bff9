#pragma once
// WorkerTask's template members (included by setup_work.h).

#include <system_error>

#include "zarn_ui/frame_waker.h"

namespace mail {

template <typename T>
std::expected<std::unique_ptr<WorkerTask<T>>, std::string> WorkerTask<T>::start(
    std::string_view thread_name, Body body, std::shared_ptr<zarn_ui::FrameWaker> waker,
    ThreadReaper& reaper) {
  std::unique_ptr<WorkerTask> task(new WorkerTask());
  auto [tx, rx] = make_channel<T>();
  task->results_ = std::move(rx);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread thread([name = std::string(thread_name), body = std::move(body), tx = std::move(tx),
                        cancel = task->cancel_, waker, ended]() mutable {
      name_current_thread(name);
      try {
        if (std::optional<T> result = body(*cancel)) tx.send(std::move(*result));
      } catch (...) {
        // Ends without a result; the sheet says so.
      }
      // The sender goes before the wake-up, so the next frame sees the end.
      { auto gone = std::move(tx); }
      ended->store(true);
      if (waker) waker->request_frame();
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

}  // namespace mail
