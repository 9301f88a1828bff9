/*
 * Opens a vault over the keyring store when the process chose one, else over the file store. It
 * reads everything once, then keeps an in-memory copy and a queue of pending changes that try_save
 * hands to the store in order.
 */
#include "accounts/secret_vault.h"

#include "accounts/config_root.h"
#include "accounts/file_secret_store.h"
#include "accounts/keyring_secret_store.h"
#include "accounts/secret_backend.h"

namespace accounts::vault {
namespace fs = std::filesystem;

fs::path SecretVault::file_in(const fs::path& dir) { return FileSecretStore::file_in(dir); }

SecretVault SecretVault::open() {
  if (auto root = config_root()) return open_in(*root);
  return SecretVault{};
}

SecretVault SecretVault::open_in(const fs::path& dir) {
  if (auto keyring = keyring_in_use()) {
    return over(std::make_unique<KeyringSecretStore>(std::move(keyring), dir));
  }
  return over(std::make_unique<FileSecretStore>(dir));
}

SecretVault SecretVault::over(std::unique_ptr<SecretStore> store) {
  SecretVault v;
  v.store_ = std::move(store);
  SecretsRead read = v.store_->read_all();
  v.secrets_ = std::move(read.secrets);
  v.read_error_ = std::move(read.error);
  return v;
}

std::optional<Secret> SecretVault::get(const std::string& key) const {
  auto it = secrets_.find(key);
  if (it == secrets_.end()) return std::nullopt;
  return it->second;
}

void SecretVault::put(const std::string& key, Secret secret) {
  auto it = secrets_.find(key);
  // After an incomplete read an equal value is still queued, since the stored copy may differ.
  if (!read_error_ && it != secrets_.end() && it->second == secret) return;
  secrets_[key] = secret;
  pending_.push_back(PutSecret{key, std::move(secret)});
}

void SecretVault::remove(const std::string& key) {
  const bool had = secrets_.erase(key) > 0;
  // After an incomplete read, a key absent in memory may still be stored, so its removal is queued
  // anyway.
  if (!had && !read_error_) return;
  pending_.push_back(RemoveSecret{key});
}

std::expected<void, VaultError> SecretVault::try_save() {
  if (!store_ || pending_.empty()) return {};
  auto written = store_->write(pending_);
  // On failure the whole queue stays, including changes already written, so the next save repeats
  // them.
  if (!written) return written;
  pending_.clear();
  return {};
}

}  // namespace accounts::vault
