#pragma once
// What the status line says at start about where passwords are kept: a
// keyring that could not be used (and the file kept instead), secrets moved
// into the keyring or left behind, a vault that did not read. Never a secret.

#include <optional>
#include <string>

#include "accounts/secret.h"
#include "accounts/secret_start.h"

namespace mail {

// None when there is nothing to say (the keyring took over quietly, or there
// is no keyring and no account to protect).
[[nodiscard]] std::optional<std::string> secrets_notice(
    const accounts::vault::SecretsStart& start,
    const std::optional<accounts::vault::VaultError>& load_error, bool has_accounts);

}  // namespace mail
