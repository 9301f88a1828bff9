#pragma once
// The suite's secret vault: one secret per key, for a folder (the
// configuration root or a given one). It keeps them where the process chose at
// start (secret_start.h): the desktop's keyring, or "secrets/vault.json" in
// the folder (file mode 0600 in a 0700 folder). The vault reads once when it
// opens; changes are made in memory and written by try_save(), which hands
// over only this instance's changes, so other writers keep theirs. Secrets
// never reach a log or an error text.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accounts/secret.h"
#include "accounts/secret_store.h"

namespace accounts::vault {

class SecretVault {
 public:
  // At the configuration root; with none, nothing is read and saves succeed.
  static SecretVault open();
  static SecretVault open_in(const std::filesystem::path& dir);
  // Over a given store (tests, tools).
  static SecretVault over(std::unique_ptr<SecretStore> store);

  [[nodiscard]] std::optional<Secret> get(const std::string& key) const;
  // Setting a key to the value it has, or removing one that is not there, is
  // no change (as long as the vault read completely).
  void put(const std::string& key, Secret secret);
  void remove(const std::string& key);
  [[nodiscard]] std::expected<void, VaultError> try_save();

  // Why the vault could not read all its secrets when it opened: a key it
  // does not have may then still be stored.
  [[nodiscard]] const std::optional<VaultError>& read_error() const { return read_error_; }

  // Where the vault file of a folder lives.
  static std::filesystem::path file_in(const std::filesystem::path& dir);

 private:
  std::unique_ptr<SecretStore> store_;  // none: no configuration root
  Secrets secrets_;
  std::optional<VaultError> read_error_;
  std::vector<SecretChange> pending_;
};

}  // namespace accounts::vault

namespace accounts {
using vault::Secret;
using vault::SecretVault;
using vault::VaultError;
using vault::VaultErrorKind;
}  // namespace accounts
