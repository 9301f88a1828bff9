#pragma once
// Threads whose work was discarded or has finished, joined once they have
// ended: the owner never waits for one, and none is left running when the
// reaper goes (its owner has told them to stop by then).

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace concurrency {

class ThreadReaper {
 public:
  ThreadReaper() = default;
  ThreadReaper(const ThreadReaper&) = delete;
  ThreadReaper& operator=(const ThreadReaper&) = delete;
  // Joins every thread kept, ended or not.
  ~ThreadReaper();

  // Keeps the thread until `ended` turns true.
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

}  // namespace concurrency
