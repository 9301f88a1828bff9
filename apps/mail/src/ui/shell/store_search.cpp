/*
 * Runs store searches on one worker thread, which starts on the first ask. Only the latest
 * question waits; each gets a serial from asked_, and the worker records answered_ after each
 * search. An answer is kept only when its serial still equals asked_. The window collects the
 * answer with take, and notify runs outside the lock. wait_idle blocks until the latest question
 * is answered or the object is stopping. lock_ guards every shared field.
 */
#include "ui/shell/store_search.h"

#include <system_error>
#include <utility>

#include "concurrency/thread_name.h"
#include "log/log.h"
#include "ui/shell/store_reader.h"

namespace mail {

StoreSearch::StoreSearch(std::filesystem::path folder) : folder_(std::move(folder)) {}

StoreSearch::~StoreSearch() {
  {
    std::lock_guard guard(lock_);
    // Drops any waiting question; join then waits for a search already in progress to finish.
    stopping_ = true;
    waiting_.reset();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void StoreSearch::set_notify(std::function<void()> notify) {
  std::lock_guard guard(lock_);
  notify_ = std::move(notify);
}

void StoreSearch::ask(std::string email, std::string query) {
  {
    std::lock_guard guard(lock_);
    if (stopping_) return;
    // A newer question replaces one still waiting. With asked_ at 2, the question numbered 3
    // supersedes it.
    waiting_ = Question{std::move(email), std::move(query), ++asked_};
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error& e) {
        // NB: without the thread the window still searches the mail it holds.
        zlog::warn(zlog::app, "mail: the store search cannot start", {{"error", e.what()}});
        // Marks the question answered, so wait_idle does not wait forever for a thread that never
        // started.
        waiting_.reset();
        answered_ = asked_;
        return;
      }
    }
  }
  wake_.notify_one();
}

std::optional<StoreSearch::Hits> StoreSearch::take() {
  std::lock_guard guard(lock_);
  // Hands the answer over once; a second call returns none until a new answer arrives.
  return std::exchange(answer_, std::nullopt);
}

void StoreSearch::wait_idle() {
  std::unique_lock guard(lock_);
  idle_.wait(guard, [&] { return stopping_ || answered_ == asked_; });
}

void StoreSearch::run() {
  concurrency::name_current_thread("mail-store-find");
  // Its own read-only connections: a store's connection serves one thread.
  StoreReader reader(folder_);
  std::unique_lock guard(lock_);
  for (;;) {
    wake_.wait(guard, [&] { return stopping_ || waiting_.has_value(); });
    if (stopping_) return;
    Question question = std::move(*waiting_);
    waiting_.reset();
    // The lock is released during the search, so ask and take do not wait on it.
    guard.unlock();
    std::vector<MessageRecord> records = reader.search(question.email, question.query);
    guard.lock();
    // Set even for a stale answer. If question 1 finishes after 2 was asked, answered_ is 1 and
    // wait_idle keeps waiting for 2.
    answered_ = question.serial;
    // An answer to a question already replaced is not handed back.
    if (question.serial == asked_) {
      answer_ = Hits{std::move(question.email), std::move(question.query), std::move(records)};
      idle_.notify_all();
      // notify is copied under the lock and called unlocked, so it can call take without
      // deadlocking.
      if (std::function<void()> notify = notify_) {
        guard.unlock();
        notify();
        guard.lock();
      }
    } else {
      // A stale answer still wakes waiters, so wait_idle rechecks its condition.
      idle_.notify_all();
    }
  }
}

}  // namespace mail
