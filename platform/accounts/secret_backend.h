#pragma once
// Where this process's vaults keep secrets: the vault file (the default) or
// the keyring chosen when the process started. Set once at start, read by
// every vault that opens afterwards, on any thread.

#include <memory>

#include "accounts/keyring_connection.h"

namespace accounts::vault {

// None: the file.
void use_keyring(std::shared_ptr<KeyringConnection> keyring);
[[nodiscard]] std::shared_ptr<KeyringConnection> keyring_in_use();

}  // namespace accounts::vault
