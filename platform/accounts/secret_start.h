#pragma once
// Choosing, at start, where secrets are kept: the desktop's keyring when one
// answers on the session bus and is unlocked, the vault file otherwise. With a
// keyring, the secrets of the vault file move into it (each leaves the file
// only once the keyring has confirmed it). A keyring that is missing, locked
// or failing changes nothing on disk.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>

#include "accounts/secret.h"

namespace accounts::vault {

struct SecretsStart {
  bool keyring = false;                    // this process keeps secrets in the keyring
  std::optional<VaultError> fallback;      // why they stay in the file
  std::size_t moved = 0;                   // secrets moved from the file
  std::optional<VaultError> move_error;    // why the rest stayed in the file
};

inline constexpr std::chrono::milliseconds keyring_time_limit{3000};

// For the vault of `dir`, or of the configuration root when none (no root:
// nothing to move). Sets the process's backend (secret_backend.h).
[[nodiscard]] SecretsStart start_secrets(
    const std::optional<std::filesystem::path>& dir = std::nullopt,
    std::chrono::milliseconds limit = keyring_time_limit);

}  // namespace accounts::vault
