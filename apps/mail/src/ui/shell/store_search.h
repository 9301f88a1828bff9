#pragma once
// The window's search over an account's store, on a thread of its own
// ("mail-store-find") so typing never waits on the database. The newest
// question wins: one asked while a search runs replaces any still waiting,
// and only the answer to the newest one asked is handed back.

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "model/record/record.h"

namespace mail {

class StoreSearch {
 public:
  struct Hits {
    std::string email;
    std::string query;
    std::vector<MessageRecord> records;  // newest first
  };

  // Reads the stores under `folder` (each account's file, read-only).
  explicit StoreSearch(std::filesystem::path folder);
  // Lets a running search end and joins the thread.
  ~StoreSearch();
  StoreSearch(const StoreSearch&) = delete;
  StoreSearch& operator=(const StoreSearch&) = delete;

  // Called on the search thread when an answer can be taken.
  void set_notify(std::function<void()> notify);
  // Searches the account's store for `query` (the thread starts on the
  // first question).
  void ask(std::string email, std::string query);
  // The answer to the newest question asked, once; none while it runs.
  std::optional<Hits> take();
  // Blocks until the newest question is answered (tests).
  void wait_idle();

 private:
  struct Question {
    std::string email;
    std::string query;
    std::uint64_t serial = 0;
  };
  void run();

  std::filesystem::path folder_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::optional<Question> waiting_;
  std::optional<Hits> answer_;
  std::uint64_t asked_ = 0;     // serial of the newest question
  std::uint64_t answered_ = 0;  // serial of the newest question answered
  bool stopping_ = false;
  std::function<void()> notify_;
  std::thread thread_;
};

}  // namespace mail
