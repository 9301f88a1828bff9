/*
 * Each kept thread comes with a shared flag; keep reaps before adding, so ended threads do not
 * pile up.
 */
#include "concurrency/thread_reaper.h"

namespace concurrency {

ThreadReaper::~ThreadReaper() {
  for (Kept& k : threads_) {
    if (k.thread.joinable()) k.thread.join();
  }
}

void ThreadReaper::keep(std::thread thread, std::shared_ptr<std::atomic<bool>> ended) {
  reap();
  threads_.push_back({std::move(thread), std::move(ended)});
}

void ThreadReaper::reap() {
  std::erase_if(threads_, [](Kept& k) {
    // A thread whose flag is still false stays for a later reap or the destructor.
    if (!k.ended->load()) return false;
    if (k.thread.joinable()) k.thread.join();
    return true;
  });
}

}  // namespace concurrency
