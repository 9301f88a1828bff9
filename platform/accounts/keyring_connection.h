#pragma once
// A connection to the desktop's Secret Service (through libsecret) on the
// session bus. Every request is bounded: one that has not been answered
// within the connection's time limit is cancelled and fails as TimedOut, so a
// keyring that hangs or waits on a prompt never holds its caller for long.
// Items carry two attributes: the vault's folder and the secret's key.

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "accounts/secret.h"

namespace accounts::vault {

class KeyringConnection {
 public:
  // Opens a session with the Secret Service on the session bus the
  // environment names (DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus).
  // NoKeyring when there is no bus or no Secret Service on it.
  [[nodiscard]] static std::expected<std::shared_ptr<KeyringConnection>, VaultError> open(
      std::chrono::milliseconds limit);

  ~KeyringConnection();
  KeyringConnection(const KeyringConnection&) = delete;
  KeyringConnection& operator=(const KeyringConnection&) = delete;

  // Whether secrets can be stored now without a prompt: the default
  // collection exists and is unlocked (else Locked).
  [[nodiscard]] std::expected<void, VaultError> check_unlocked();

  [[nodiscard]] SecretsRead read_folder(const std::string& folder);
  [[nodiscard]] std::expected<void, VaultError> store(const std::string& folder,
                                                      const std::string& key,
                                                      const Secret& secret);
  [[nodiscard]] std::expected<void, VaultError> clear(const std::string& folder,
                                                      const std::string& key);

 private:
  struct Impl;
  explicit KeyringConnection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace accounts::vault
