#pragma once
// The rest of an account's stored mail (all but the newest the first frame
// showed), read on a thread of its own ("mail-store-rest") so the window
// neither waits for it nor looks for it every few milliseconds: the thread
// calls the notify hook once, when the read is done.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/worker/request.h"

namespace mail {

class StoredRest {
 public:
  StoredRest() = default;
  // Waits for a read under way.
  ~StoredRest();
  StoredRest(const StoredRest&) = delete;
  StoredRest& operator=(const StoredRest&) = delete;

  // Reads the account's stored mail from the stores under `folder`, then
  // calls `notify` (any thread may run it). A read already started goes on;
  // this one is not started then.
  void start(std::filesystem::path folder, std::string email, std::function<void()> notify);
  // The stored mail, once read: one Stored result per folder (see
  // stored_mail); nothing while the read runs or when none was started.
  std::optional<std::vector<EngineResult>> take();

 private:
  std::mutex lock_;
  std::optional<std::vector<EngineResult>> read_;
  std::thread thread_;
};

}  // namespace mail
