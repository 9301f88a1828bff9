/*
 * Talks to an OAuth token endpoint. post sends a form POST asking for JSON, with the endpoint's
 * timeout and routing. exchange_code and refresh_tokens send their grant forms through it and read
 * the body with parse_token_response, which stamps obtained_at from unix_now. A body that yields
 * no tokens is passed through redact_token_body before it goes into the error text.
 */
#include "net/oauth/token.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "net/oauth/form.h"

namespace mail {
namespace {

// Only a failed request is an error here; whatever body http::post_form hands back is returned for
// parse_token_response to judge.
std::expected<std::string, std::string> post(const TokenEndpoint& endpoint,
                                             const FormPairs& pairs) {
  http::Options options;
  options.timeout = endpoint.timeout;
  options.routing = endpoint.routing;
  options.headers = {"Accept: application/json"};
  auto response = http::post_form(endpoint.url, form_body(pairs), options);
  if (!response) return std::unexpected(response.error());
  return std::move(response->body);
}

}  // namespace

std::string redact_token_body(const std::string& body) {
  auto doc = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  // A body that is not a JSON object comes back exactly as received.
  if (doc.is_discarded() || !doc.is_object()) return body;
  bool redacted = false;
  for (const char* key : {"access_token", "refresh_token", "id_token"}) {
    auto it = doc.find(key);
    // Only non-empty string values are replaced; an empty string or a number stays, and when
    // nothing was replaced the original text is returned byte for byte instead of re-serialised.
    if (it != doc.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
      *it = "[redacted]";
      redacted = true;
    }
  }
  if (!redacted) return body;
  // Compact output, with invalid UTF-8 replaced instead of throwing. Keys come out sorted, so
  // {"error":"x","access_token":"abc"} becomes {"access_token":"[redacted]","error":"x"}.
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::uint64_t unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before the epoch gives 0 rather than wrapping to a huge unsigned value.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

TokenEndpoint TokenEndpoint::for_provider(OAuthProvider provider) {
  TokenEndpoint endpoint;
  // Only the URL comes from the provider; routing and the 20-second timeout keep their defaults.
  endpoint.url = OAuthEndpoints::for_provider(provider).token;
  return endpoint;
}

std::optional<OAuthTokens> parse_token_response(std::string_view body) {
  return parse_token_response(body, unix_now());
}

std::optional<OAuthTokens> parse_token_response(std::string_view body, std::uint64_t now) {
  const auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  // A failed non-throwing parse yields a discarded value, which is not an object, so invalid JSON
  // gives none here too.
  if (!json.is_object()) return std::nullopt;
  const auto access = json.find("access_token");
  if (access == json.end() || !access->is_string() ||
      access->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  OAuthTokens tokens;
  tokens.access_token = access->get<std::string>();
  if (const auto refresh = json.find("refresh_token");
      refresh != json.end() && refresh->is_string()) {
    tokens.refresh_token = refresh->get<std::string>();
  }
  if (const auto expires = json.find("expires_in");
      expires != json.end() && expires->is_number_unsigned()) {
    tokens.expires_in = expires->get<std::uint64_t>();
  }
  tokens.obtained_at = now;
  return tokens;
}

std::expected<OAuthTokens, std::string> exchange_code(OAuthProvider provider,
                                                      std::string_view client_id,
                                                      std::string_view redirect_uri,
                                                      std::string_view code,
                                                      std::string_view verifier) {
  return exchange_code(client_id, redirect_uri, code, verifier,
                       TokenEndpoint::for_provider(provider));
}

std::expected<OAuthTokens, std::string> exchange_code(std::string_view client_id,
                                                      std::string_view redirect_uri,
                                                      std::string_view code,
                                                      std::string_view verifier,
                                                      const TokenEndpoint& endpoint) {
  // No client secret is sent: the code_verifier proves the caller is the one that sent the
  // challenge.
  auto body = post(endpoint, {{"grant_type", "authorization_code"},
                              {"client_id", std::string(client_id)},
                              {"redirect_uri", std::string(redirect_uri)},
                              {"code", std::string(code)},
                              {"code_verifier", std::string(verifier)}});
  if (!body) return std::unexpected(body.error());
  auto tokens = parse_token_response(*body);
  // Error answers such as {"error":"invalid_grant"} land here too, since they carry no
  // access_token.
  if (!tokens)
    return std::unexpected("token endpoint rejected exchange: " + redact_token_body(*body));
  return *tokens;
}

std::expected<OAuthTokens, std::string> refresh_tokens(OAuthProvider provider,
                                                       std::string_view client_id,
                                                       std::string_view refresh_token) {
  return refresh_tokens(client_id, refresh_token, TokenEndpoint::for_provider(provider));
}

std::expected<OAuthTokens, std::string> refresh_tokens(std::string_view client_id,
                                                       std::string_view refresh_token,
                                                       const TokenEndpoint& endpoint) {
  auto body = post(endpoint, {{"grant_type", "refresh_token"},
                              {"client_id", std::string(client_id)},
                              {"refresh_token", std::string(refresh_token)}});
  if (!body) return std::unexpected(body.error());
  auto tokens = parse_token_response(*body);
  if (!tokens) return std::unexpected("token refresh rejected: " + redact_token_body(*body));
  // For example, sending refresh token r1 and getting an answer without one keeps r1, so the
  // account can refresh again; a new one in the answer replaces it.
  if (tokens->refresh_token.empty()) tokens->refresh_token = std::string(refresh_token);
  return *tokens;
}

}  // namespace mail
