#pragma once
// The vault file: "secrets/vault.json" in a folder (mode 0600 in a 0700
// folder). Writes re-read the file under its lock and apply only the changes
// handed over, so writers in other processes keep theirs.

#include <filesystem>

#include "accounts/secret_store.h"

namespace accounts::vault {

class FileSecretStore final : public SecretStore {
 public:
  explicit FileSecretStore(std::filesystem::path dir);

  static std::filesystem::path file_in(const std::filesystem::path& dir);

  SecretsRead read_all() override;
  std::expected<void, VaultError> write(const std::vector<SecretChange>& changes) override;

  // Drops each key whose value in the file is still the one given (a secret
  // that has gone elsewhere); a key whose value changed meanwhile stays. An
  // absent file stays absent.
  [[nodiscard]] std::expected<void, VaultError> forget(const Secrets& moved);

 private:
  std::filesystem::path dir_;
};

}  // namespace accounts::vault
