#include "accounts/secret_start.h"

#include "accounts/config_root.h"
#include "accounts/keyring_secret_store.h"
#include "accounts/secret_backend.h"

namespace accounts::vault {

namespace {

bool keyring_kind(VaultErrorKind kind) {
  return kind != VaultErrorKind::Unreadable && kind != VaultErrorKind::Damaged &&
         kind != VaultErrorKind::NotSaved;
}

}  // namespace

SecretsStart start_secrets(const std::optional<std::filesystem::path>& dir,
                           std::chrono::milliseconds limit) {
  SecretsStart out;
  use_keyring(nullptr);
  auto keyring = KeyringConnection::open(limit);
  if (!keyring) {
    out.fallback = keyring.error();
    return out;
  }
  if (auto unlocked = (*keyring)->check_unlocked(); !unlocked) {
    out.fallback = unlocked.error();
    return out;
  }

  const std::optional<std::filesystem::path> folder = dir ? dir : config_root();
  if (folder) {
    KeyringSecretStore store(*keyring, *folder);
    SecretsRead read = store.read_all();
    if (read.error && keyring_kind(read.error->kind)) {
      // A keyring that cannot be read now is no place to keep secrets.
      out.fallback = read.error;
      return out;
    }
    // NB: an unreadable file is left alone; what it holds moves once it reads.
    if (read.error) out.move_error = read.error;
    if (auto moved = store.move_file_secrets()) {
      out.moved = *moved;
    } else {
      out.move_error = moved.error();
    }
  }
  out.keyring = true;
  use_keyring(*keyring);
  return out;
}

}  // namespace accounts::vault
