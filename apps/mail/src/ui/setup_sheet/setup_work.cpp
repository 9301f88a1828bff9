/*
 * Builds the worker bodies the setup sheet runs for real. Verification calls verify_account,
 * taking the vault directory from a directory storage location. Discovery calls mail::discover.
 * Both pass the sheet's cancel flag through.
 */
#include "ui/setup_sheet/setup_work.h"

#include "net/discovery/discover.h"

namespace mail {

SetupWorkers SetupWorkers::live(const StorageLocation& storage) {
  VerifyOptions options;
  // Any other kind of storage leaves vault_dir at its default.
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

}  // namespace mail
