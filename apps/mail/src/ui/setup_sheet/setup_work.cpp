#include "ui/setup_sheet/setup_work.h"

#include <pthread.h>

#include "net/discovery/discover.h"

namespace mail {

SetupWorkers SetupWorkers::live(const StorageLocation& storage) {
  VerifyOptions options;
  if (const auto* dir = std::get_if<StorageLocation::Directory>(&storage.value)) {
    options.vault_dir = dir->path;
  }
  SetupWorkers workers;
  workers.verify = [options](const AccountSettings& settings, const std::atomic<bool>& cancel) {
    return verify_account(settings, cancel, options);
  };
  workers.discover = [](const std::string& email, const std::atomic<bool>& cancel) {
    return mail::discover(email, cancel);
  };
  return workers;
}

ThreadReaper::~ThreadReaper() {
  // The owners set the cancel flags already; the workers end within their
  // polling interval.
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
    if (!k.ended->load()) return false;
    if (k.thread.joinable()) k.thread.join();
    return true;
  });
}

void name_current_thread(std::string_view name) {
  const std::string kept(name.substr(0, 15));
  pthread_setname_np(pthread_self(), kept.c_str());
}

}  // namespace mail
