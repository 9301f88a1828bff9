#include "ui/shell/stored_rest.h"

#include <system_error>
#include <utility>

#include "concurrency/thread_name.h"
#include "engine/worker/stored_mail.h"
#include "log/log.h"

namespace mail {

StoredRest::~StoredRest() {
  if (thread_.joinable()) thread_.join();
}

void StoredRest::start(std::filesystem::path folder, std::string email,
                       std::function<void()> notify) {
  if (thread_.joinable()) return;
  auto read = [this, folder = std::move(folder), email = std::move(email),
               notify = std::move(notify)] {
    std::vector<EngineResult> results = stored_mail(folder, email);
    {
      std::lock_guard guard(lock_);
      read_ = std::move(results);
    }
    if (notify) notify();
  };
  try {
    thread_ = std::thread([read] {
      concurrency::name_current_thread("mail-store-rest");
      read();
    });
  } catch (const std::system_error& e) {
    // NB: without the thread the rest is read here, late but not lost.
    zlog::warn(zlog::app, "mail: the store reader cannot start", {{"error", e.what()}});
    read();
  }
}

std::optional<std::vector<EngineResult>> StoredRest::take() {
  std::lock_guard guard(lock_);
  return std::exchange(read_, std::nullopt);
}

}  // namespace mail
