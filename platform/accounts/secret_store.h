#pragma once
// Where a vault keeps its secrets: the private file, or the desktop's keyring
// (with the file's leftovers laid over it). The vault reads once when it opens
// and hands its changes over on save.

#include <expected>
#include <vector>

#include "accounts/secret.h"

namespace accounts::vault {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  [[nodiscard]] virtual SecretsRead read_all() = 0;
  // Writes the changes in order. A change that fails stops the write and
  // reports its error; the changes before it may have been written.
  [[nodiscard]] virtual std::expected<void, VaultError> write(
      const std::vector<SecretChange>& changes) = 0;
};

}  // namespace accounts::vault
