/*
 * Drives the browser sign-in and the token refresh. browser_sign_in opens a loopback listener,
 * builds an authorization URL from its port, a fresh PKCE pair and a state, opens the browser,
 * waits for the code and exchanges it, sending the same redirect URI and the verifier.
 * sign_in_and_store adds a client id check in front and vault storage after. The refresh functions
 * work out provider and client id from the account and hand its refresh token on.
 */
#include "net/oauth/sign_in.h"

#include <thread>

#include "accounts/secret_vault.h"
#include "net/oauth/pkce.h"
#include "net/oauth/redirect.h"
#include "zarn_ui/link.h"

namespace mail {

std::expected<void, std::string> open_in_system_browser(const std::string& url) {
  return zarn_ui::link::try_os_open(url);
}

std::expected<OAuthTokens, std::string> browser_sign_in(OAuthProvider provider,
                                                        std::string_view client_id,
                                                        std::string_view login_hint,
                                                        std::chrono::milliseconds time_limit) {
  // An empty SignInEndpoints means the provider's own URLs, the system browser and no cancel flag.
  return browser_sign_in(provider, client_id, login_hint, time_limit, SignInEndpoints{});
}

std::expected<OAuthTokens, std::string> browser_sign_in(OAuthProvider provider,
                                                        std::string_view client_id,
                                                        std::string_view login_hint,
                                                        std::chrono::milliseconds time_limit,
                                                        const SignInEndpoints& endpoints) {
  auto listener = LoopbackListener::open();
  if (!listener) return std::unexpected(listener.error());
  // The port is known only once the listener is open, and the exchange below must send exactly
  // this URI again, so it is computed once and kept.
  const std::string redirect_uri = redirect_uri_for(listener->port());
  // Only the challenge leaves in the URL; the verifier stays here until the code exchange, and the
  // state is what wait_for_redirect compares each request against.
  const PkcePair pkce = pkce_pair();
  const std::string state = oauth_state();

  OAuthEndpoints auth = OAuthEndpoints::for_provider(provider);
  // Only the authorization URL is overridden here; a token endpoint override is applied after the
  // wait.
  if (endpoints.authorization) auth.authorization = *endpoints.authorization;
  const std::string url =
      authorization_url(provider, client_id, redirect_uri, pkce.challenge, state, login_hint, auth);
  // The listener is already open: a redirect that comes back at once waits in
  // its backlog.
  auto opened = endpoints.open_browser ? endpoints.open_browser(url) : open_in_system_browser(url);
  if (!opened) return std::unexpected("could not open sign-in browser: " + opened.error());

  auto code = wait_for_redirect(*listener, state, time_limit, endpoints.cancel);
  if (!code) return std::unexpected(code.error());
  const TokenEndpoint token =
      endpoints.token ? *endpoints.token : TokenEndpoint::for_provider(provider);
  auto tokens = exchange_code(client_id, redirect_uri, *code, pkce.verifier, token);
  if (!tokens) return std::unexpected(tokens.error());
  // Stamped again after the exchange returns, replacing the time parse_token_response recorded.
  tokens->obtained_at = unix_now();
  return tokens;
}

std::expected<void, std::string> sign_in_and_store(OAuthProvider provider, const std::string& email,
                                                   const std::string& login_hint,
                                                   const SignInEndpoints& endpoints,
                                                   std::optional<std::filesystem::path> vault_dir,
                                                   std::chrono::milliseconds time_limit) {
  // Checked first, so a missing client id fails before any listener or browser tab is opened.
  const auto client_id = client_id_for(provider);
  if (!client_id)
    return std::unexpected("set " + std::string(client_id_variable(provider)) + " to sign in");
  auto tokens = browser_sign_in(provider, *client_id, login_hint, time_limit, endpoints);
  if (!tokens) return std::unexpected(tokens.error());
  // The vault is only opened once tokens exist, so a failed or cancelled sign-in never touches it.
  auto vault =
      vault_dir ? accounts::SecretVault::open_in(*vault_dir) : accounts::SecretVault::open();
  vault.put(email, accounts::Secret{"", oauth_tokens_to_json(*tokens)});
  if (auto saved = vault.try_save(); !saved) {
    return std::unexpected("could not save sign-in credentials: " + saved.error().message);
  }
  return {};
}

std::expected<OAuthTokens, std::string> refresh_account_tokens(
    const AccountSettings& settings, const OAuthTokens& current,
    const std::optional<TokenEndpoint>& endpoint) {
  const auto provider = oauth_provider_for_domain(email_domain(settings.email));
  // The provider comes from the email's domain alone, so an account at a domain with no known
  // provider cannot refresh.
  if (!provider) return std::unexpected(std::string("cannot refresh: unknown OAuth provider"));
  const auto client_id = client_id_for(*provider);
  if (!client_id) {
    return std::unexpected("set " + std::string(client_id_variable(*provider)) +
                           " to refresh the token");
  }
  if (current.refresh_token.empty()) {
    return std::unexpected(std::string("access token expired and no refresh token; sign in again"));
  }
  return refresh_tokens(*client_id, current.refresh_token,
                        endpoint ? *endpoint : TokenEndpoint::for_provider(*provider));
}

// The optional endpoint is moved into the closure; each call passes it on, and when it is empty
// every refresh uses the provider's endpoint.
TokenRefresher token_refresher(std::optional<TokenEndpoint> endpoint) {
  return [endpoint = std::move(endpoint)](const AccountSettings& settings,
                                          const OAuthTokens& current) {
    return refresh_account_tokens(settings, current, endpoint);
  };
}

}  // namespace mail
