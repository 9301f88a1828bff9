/*
 * Picks the credential for verifying an account: the typed password for password accounts,
 * otherwise the OAuth access token stored in the secret vault under the account's address, with a
 * distinct message for each way that lookup can fail.
 */
#include "accounts/secret_vault.h"
#include "engine/verification/verify.h"

namespace mail {

std::expected<Credential, std::string> verification_credential(const AccountSettings& settings,
                                                               const VerifyOptions& options) {
  const std::string login = login_name(settings);
  if (settings.auth == AuthKind::Password) {
    if (settings.password.empty())
      return std::unexpected(std::string("enter a password to verify the account"));
    return Credential{Credential::Password{login, settings.password}};
  }
  // A vault_dir option opens the vault in that folder instead of its default place.
  const auto vault = options.vault_dir ? accounts::SecretVault::open_in(*options.vault_dir)
                                       : accounts::SecretVault::open();
  const auto secret = vault.get(settings.email);
  // A missing entry counts as a read failure only when the vault reports one; otherwise it means
  // nobody has signed in yet.
  if (!secret && vault.read_error()) {
    return std::unexpected("cannot read the stored sign-in: " + vault.read_error()->message);
  }
  if (!secret) return std::unexpected(std::string("sign in first — no OAuth token stored yet"));
  if (!secret->token)
    return std::unexpected(std::string("stored credential is not an OAuth token"));
  // A stored entry must parse as OAuth tokens; text that does not parse gets the same message as
  // an entry without a token.
  auto tokens = oauth_tokens_from_json(*secret->token);
  if (!tokens) return std::unexpected(std::string("stored credential is not an OAuth token"));
  // NB: used as stored; an expired token fails at the server.
  if (tokens->access_token.empty())
    return std::unexpected(std::string("stored OAuth token is empty; sign in again"));
  return Credential{Credential::OAuth{login, tokens->access_token}};
}

}  // namespace mail
