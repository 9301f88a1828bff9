/*
 * Combines a folder's keyring secrets with those still in its vault file. Reads lay the file's
 * copies over the keyring's. Writes go to the keyring, and then only the file copies of keys the
 * keyring accepted are dropped. read_all fills in_file_, which write and move_file_secrets
 * consult, so it must run first.
 */
#include "accounts/keyring_secret_store.h"

namespace accounts::vault {
namespace fs = std::filesystem;

namespace {

// Keys items by the weakly canonical path, so two spellings of one folder share items; if that
// fails, the path is used as given.
std::string folder_name(const fs::path& dir) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(dir, ec);
  return (ec ? dir : canonical).string();
}

}  // namespace

KeyringSecretStore::KeyringSecretStore(std::shared_ptr<KeyringConnection> keyring,
                                       const fs::path& dir)
    : keyring_(std::move(keyring)), folder_(folder_name(dir)), file_(dir) {}

SecretsRead KeyringSecretStore::read_all() {
  SecretsRead out = keyring_->read_folder(folder_);
  SecretsRead file = file_.read_all();
  in_file_ = file.secrets;
  for (auto& [key, secret] : file.secrets) out.secrets[key] = std::move(secret);
  // A keyring error wins; the file's error shows only when the keyring read cleanly.
  if (!out.error) out.error = std::move(file.error);
  return out;
}

std::expected<void, VaultError> KeyringSecretStore::write(const std::vector<SecretChange>& changes) {
  Secrets confirmed;  // the file's copies of what the keyring now holds
  std::expected<void, VaultError> result;
  for (const SecretChange& change : changes) {
    const std::string& key = change_key(change);
    if (const auto* put = std::get_if<PutSecret>(&change)) {
      result = keyring_->store(folder_, key, put->secret);
    } else {
      result = keyring_->clear(folder_, key);
    }
    // The failing change and those after it are left out of confirmed, so their file copies stay.
    if (!result) break;
    // Only keys the file held at read_all are confirmed, whether the change put or removed them.
    if (auto it = in_file_.find(key); it != in_file_.end()) confirmed.insert(*it);
  }
  // Runs even after a failure, so changes the keyring accepted before it still leave the file.
  auto forgotten = file_.forget(confirmed);
  if (forgotten) {
    for (const auto& [key, secret] : confirmed) in_file_.erase(key);
  }
  if (!result) return result;
  return forgotten;
}

std::expected<std::size_t, VaultError> KeyringSecretStore::move_file_secrets() {
  std::vector<SecretChange> moves;
  for (const auto& [key, secret] : in_file_) moves.push_back(PutSecret{key, secret});
  const std::size_t before = in_file_.size();
  auto written = write(moves);
  if (!written) return std::unexpected(written.error());
  // For example, 3 file secrets all stored and forgotten leave in_file_ empty: 3 - 0 = 3.
  return before - in_file_.size();
}

}  // namespace accounts::vault
