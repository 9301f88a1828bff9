/*
 * Holds the process's keyring choice behind a mutex, so one thread sets it while others read; null
 * means the file.
 */
#include "accounts/secret_backend.h"

#include <mutex>

namespace accounts::vault {

namespace {
std::mutex backend_mutex;
std::shared_ptr<KeyringConnection> backend_keyring;
}  // namespace

void use_keyring(std::shared_ptr<KeyringConnection> keyring) {
  std::lock_guard lock(backend_mutex);
  backend_keyring = std::move(keyring);
}

std::shared_ptr<KeyringConnection> keyring_in_use() {
  std::lock_guard lock(backend_mutex);
  return backend_keyring;
}

}  // namespace accounts::vault
