/*
 * Chooses the single start-up status line about password storage. It checks, in order, a vault
 * load error, a fallback from the keyring to Mail's file, a failed move of secrets into the
 * keyring, and a count of moved secrets; the first that applies wins.
 */
#include "model/accounts/secrets_notice.h"

namespace mail {

using accounts::vault::VaultErrorKind;

std::optional<std::string> secrets_notice(const accounts::vault::SecretsStart& start,
                                          const std::optional<accounts::vault::VaultError>& load_error,
                                          bool has_accounts) {
  if (load_error) return "Couldn't read the saved passwords: " + load_error->message;
  if (start.fallback) {
    // With no accounts a missing keyring is not mentioned, but a locked, silent or failing keyring
    // still is.
    if (!has_accounts && start.fallback->kind == VaultErrorKind::NoKeyring) return std::nullopt;
    std::string why;
    switch (start.fallback->kind) {
      case VaultErrorKind::NoKeyring: why = "The keyring isn't available"; break;
      case VaultErrorKind::Locked: why = "The keyring is locked"; break;
      case VaultErrorKind::TimedOut: why = "The keyring didn't answer"; break;
      default: why = "The keyring isn't working (" + start.fallback->message + ")"; break;
    }
    return why + ", so passwords are kept in Mail's own file";
  }
  if (start.move_error) {
    return "Couldn't move every saved password into the keyring (" + start.move_error->message +
           "); the rest stay in Mail's own file";
  }
  // moved == 1 gives "Moved 1 saved password into the keyring"; moved == 3 gives "Moved 3 saved
  // passwords into the keyring".
  if (start.moved > 0) {
    return "Moved " + std::to_string(start.moved) +
           (start.moved == 1 ? " saved password" : " saved passwords") + " into the keyring";
  }
  return std::nullopt;
}

}  // namespace mail
