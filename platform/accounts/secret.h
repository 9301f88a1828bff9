#pragma once
// What the secret vault keeps and the errors it reports. A secret is a
// password, OAuth tokens (as their JSON text), or both; an error names its
// kind and says what went wrong without ever quoting a secret.

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace accounts::vault {

struct Secret {
  std::string password;
  std::optional<std::string> token;
  bool operator==(const Secret&) const = default;
};

using Secrets = std::map<std::string, Secret>;

enum class VaultErrorKind {
  Unreadable,     // the vault file is there but cannot be read
  Damaged,        // the vault file is not a JSON object
  NotSaved,       // the vault file could not be written
  NoKeyring,      // no session bus, or no Secret Service on it
  Locked,         // the keyring is locked
  KeyringFailed,  // the Secret Service refused or failed a request
  TimedOut,       // the Secret Service did not answer in time
};

struct VaultError {
  VaultErrorKind kind = VaultErrorKind::KeyringFailed;
  std::string message;
  bool operator==(const VaultError&) const = default;
};

// A change made in memory, written by the next save.
struct PutSecret {
  std::string key;
  Secret secret;
};
struct RemoveSecret {
  std::string key;
};
using SecretChange = std::variant<PutSecret, RemoveSecret>;

[[nodiscard]] const std::string& change_key(const SecretChange& change);

// What a read found: every secret it could read, and the error that kept it
// from reading the rest. With an error, a key that is missing is not known to
// be absent.
struct SecretsRead {
  Secrets secrets;
  std::optional<VaultError> error;
};

}  // namespace accounts::vault
