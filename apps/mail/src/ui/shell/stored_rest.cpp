/*
 * Reads the rest of an account's stored mail in chunks on a thread of its own and hands the chunks
 * to the window, with one mutex guarding the queue of read chunks, the count still to come and the
 * started, done, end-taken and stopping flags. start launches the reader once. The reader queues
 * each chunk and then waits on taken_ while chunks_ahead are queued, so take, which drains the
 * queue and signals taken_, sets its pace. take_end reports the end once, after the last chunk is
 * drained, and the destructor sets stopping_ so the read ends at its next chunk before the join.
 */
#include "ui/shell/stored_rest.h"

#include <system_error>
#include <utility>

#include "concurrency/thread_name.h"
#include "engine/worker/stored_mail.h"
#include "log/log.h"

namespace mail {

namespace {
// Chunks read and not yet taken before the reader waits for the window.
constexpr std::size_t chunks_ahead = 2;
}  // namespace

StoredRest::~StoredRest() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  taken_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void StoredRest::start(std::filesystem::path folder, std::string email,
                       std::function<void()> notify) {
  {
    std::lock_guard guard(lock_);
    if (started_) return;
    started_ = true;
  }
  auto read = [this, folder = std::move(folder), email = std::move(email),
               notify = std::move(notify)](bool wait_for_room) {
    stored_mail_in_chunks(folder, email, stored_rest_chunk, [&](EngineResult chunk,
                                                                std::size_t to_come) {
      {
        std::unique_lock guard(lock_);
        if (wait_for_room)
          taken_.wait(guard, [&] { return stopping_ || read_.size() < chunks_ahead; });
        // The stop is checked after the wait, so a reader blocked for room also wakes on the
        // destructor's notify_all; the chunk is then dropped and false ends the read.
        if (stopping_) return false;
        read_.push_back(std::move(chunk));
        to_come_ = to_come;
      }
      if (notify) notify();
      return true;
    });
    {
      std::lock_guard guard(lock_);
      done_ = true;
      // Zeroed at the end so to_come() reports nothing left, whether the read finished or was
      // stopped.
      to_come_ = 0;
    }
    if (notify) notify();
  };
  try {
    thread_ = std::thread([read] {
      concurrency::name_current_thread("mail-store-rest");
      read(true);
    });
  } catch (const std::system_error& e) {
    // NB: without the thread the rest is read here, late but not lost (and
    // all at once: nobody takes chunks while this runs).
    zlog::warn(zlog::app, "mail: the store reader cannot start", {{"error", e.what()}});
    // No waiting for room here: the read runs on the caller's thread, where no take can come to
    // free room, so a wait could never end.
    read(false);
  }
}

std::vector<EngineResult> StoredRest::take() {
  std::vector<EngineResult> out;
  {
    std::lock_guard guard(lock_);
    out.reserve(read_.size());
    for (EngineResult& chunk : read_) out.push_back(std::move(chunk));
    read_.clear();
  }
  taken_.notify_all();
  return out;
}

std::size_t StoredRest::to_come() {
  std::lock_guard guard(lock_);
  return to_come_;
}

bool StoredRest::take_end() {
  std::lock_guard guard(lock_);
  if (!done_ || !read_.empty() || end_taken_) return false;
  end_taken_ = true;
  return true;
}

}  // namespace mail
