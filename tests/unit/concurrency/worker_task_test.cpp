// A piece of work on a thread of its own: its one result, its end without
// one, its cancel flag, and the reaper that joins it without waiting.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "concurrency/worker_task.h"

using concurrency::ThreadReaper;
using concurrency::WorkerTask;

namespace {

// Polls until the task has ended (or a generous while has passed): whether
// it ended, and its result.
struct Ended {
  bool ended = false;
  std::optional<std::string> result;
};
Ended wait(WorkerTask<std::string>& task) {
  for (int i = 0; i < 2000; ++i) {
    if (auto r = task.poll()) return {true, *r};
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return {};
}

}  // namespace

TEST(WorkerTask, EndsWithItsResultOrWithoutOneAndWakesItsOwner) {
  struct Case {
    const char* name;
    std::function<std::optional<std::string>(const std::atomic<bool>&)> body;
    std::optional<std::string> result;
  };
  for (const Case& c : {
           Case{"result", [](const std::atomic<bool>&) { return std::optional<std::string>("7"); }, "7"},
           Case{"none", [](const std::atomic<bool>&) { return std::optional<std::string>(); }, {}},
           Case{"throws",
                [](const std::atomic<bool>&) -> std::optional<std::string> {
                  throw std::runtime_error("boom");
                },
                {}},
       }) {
    SCOPED_TRACE(c.name);
    ThreadReaper reaper;
    std::atomic<int> woken = 0;
    auto task = WorkerTask<std::string>::start("test-work", c.body, [&] { ++woken; }, reaper);
    ASSERT_TRUE(task);
    const Ended ended = wait(**task);
    ASSERT_TRUE(ended.ended);
    EXPECT_EQ(ended.result, c.result);
    EXPECT_EQ(woken.load(), 1);
  }
}

TEST(WorkerTask, DroppingItCancelsAndTheReaperJoinsOnlyWhatEnded) {
  ThreadReaper reaper;
  std::atomic<bool> started = false;
  auto task = WorkerTask<std::string>::start(
      "test-cancel",
      [&](const std::atomic<bool>& cancel) -> std::optional<std::string> {
        started = true;
        while (!cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::nullopt;
      },
      {}, reaper);
  ASSERT_TRUE(task);
  while (!started.load()) std::this_thread::yield();
  EXPECT_FALSE((*task)->poll()) << "still running";
  reaper.reap();
  EXPECT_EQ(reaper.size(), 1u) << "a running thread is never waited for";
  task->reset();  // sets the cancel flag
  for (int i = 0; i < 2000 && reaper.size() > 0; ++i) {
    reaper.reap();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(reaper.size(), 0u);
}
