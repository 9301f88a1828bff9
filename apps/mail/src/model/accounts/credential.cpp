/*
 * Resolves what a server connection signs in with. Password accounts take the password straight
 * from the settings. OAuth accounts read their tokens from a vault keyed by the email, refresh
 * them through a TokenRefresher when they are due, and write the fresh tokens back before
 * returning the access token. The process-wide refresher lives under a mutex, and any resolution
 * without its own refresher takes a copy of it. The two shorter overloads forward to the options
 * form.
 */
#include "model/accounts/credential.h"

#include <mutex>

#include "accounts/secret_vault.h"

namespace mail {

namespace {
std::mutex refresher_mutex;
TokenRefresher registered_refresher;

TokenRefresher current_refresher() {
  std::lock_guard lock(refresher_mutex);
  // Returning a copy taken under the lock lets the caller invoke it without holding the mutex,
  // even while set_token_refresher replaces the stored one.
  return registered_refresher;
}
}  // namespace

void set_token_refresher(TokenRefresher refresher) {
  std::lock_guard lock(refresher_mutex);
  registered_refresher = std::move(refresher);
}

std::expected<Credential, std::string> resolve_credential(const AccountSettings& settings) {
  return resolve_credential(settings, CredentialOptions{});
}

std::expected<Credential, std::string> resolve_credential(const AccountSettings& settings,
                                                          const std::filesystem::path& vault_dir) {
  return resolve_credential(settings, CredentialOptions{vault_dir, {}, std::nullopt});
}

std::expected<Credential, std::string> resolve_credential(const AccountSettings& settings,
                                                          const CredentialOptions& options) {
  std::string login = login_name(settings);
  if (settings.auth == AuthKind::Password) {
    // A password account never opens the vault, so an empty password fails here without any disk
    // access.
    if (settings.password.empty()) return std::unexpected("no password set for this account");
    return Credential{Credential::Password{std::move(login), settings.password}};
  }

  // A vault instance of our own for this one resolution.
  auto vault = options.vault_dir ? accounts::SecretVault::open_in(*options.vault_dir)
                                 : accounts::SecretVault::open();
  auto secret = vault.get(settings.email);
  // A missing secret together with a read error reports the read error. This keeps a vault that
  // failed to read apart from an account that was never signed in.
  if (!secret && vault.read_error()) {
    return std::unexpected("cannot read the stored sign-in: " + vault.read_error()->message);
  }
  if (!secret) return std::unexpected("not signed in (no OAuth token in vault)");
  if (!secret->token) return std::unexpected("stored credential is not an OAuth token");
  auto tokens = oauth_tokens_from_json(*secret->token);
  if (!tokens) return std::unexpected("stored credential is not an OAuth token");

  // A fixed options.now, say 1000, is checked instead of the system clock, so callers can decide
  // dueness at a chosen time.
  const bool due = options.now ? tokens_due(*tokens, *options.now) : tokens_due(*tokens);
  if (!due) return Credential{Credential::OAuth{std::move(login), tokens->access_token}};

  TokenRefresher refresh = options.refresher ? options.refresher : current_refresher();
  // Without a refresher no provider can be picked for the domain.
  if (!refresh) return std::unexpected("cannot refresh: unknown OAuth provider");
  auto fresh = refresh(settings, *tokens);
  if (!fresh) return std::unexpected(fresh.error());

  // The refreshed tokens replace the stored entry with an empty password part. If try_save fails,
  // the fresh tokens are not returned even though the refresh itself succeeded.
  vault.put(settings.email, accounts::Secret{"", oauth_tokens_to_json(*fresh)});
  if (auto saved = vault.try_save(); !saved) {
    return std::unexpected("could not save refreshed sign-in credentials: " +
                           saved.error().message);
  }
  return Credential{Credential::OAuth{std::move(login), fresh->access_token}};
}

}  // namespace mail
