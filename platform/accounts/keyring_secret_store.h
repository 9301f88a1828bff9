#pragma once
// A folder's secrets in the desktop's keyring. Secrets still in the folder's
// vault file (left by a start without a keyring, or not yet moved) are laid
// over the keyring's: they are the newer ones. A write goes to the keyring
// first; a copy in the file is dropped only once the keyring has confirmed.

#include <cstddef>
#include <filesystem>
#include <memory>

#include "accounts/file_secret_store.h"
#include "accounts/keyring_connection.h"
#include "accounts/secret_store.h"

namespace accounts::vault {

class KeyringSecretStore final : public SecretStore {
 public:
  KeyringSecretStore(std::shared_ptr<KeyringConnection> keyring, const std::filesystem::path& dir);

  SecretsRead read_all() override;
  std::expected<void, VaultError> write(const std::vector<SecretChange>& changes) override;

  // Moves every secret of the file into the keyring (after read_all): how
  // many moved, or the first error (the ones before it have moved; the rest
  // stay in the file).
  [[nodiscard]] std::expected<std::size_t, VaultError> move_file_secrets();

 private:
  std::shared_ptr<KeyringConnection> keyring_;
  std::string folder_;
  FileSecretStore file_;
  Secrets in_file_;  // the file's secrets as read_all found them
};

}  // namespace accounts::vault
