/*
 * Plain operations of the account model: the auth kind as text, labels and fresh ids, the settings
 * document in both directions, the OAuth token JSON with its refresh test, and the login name. The
 * settings document is written with ordered_json, so its keys keep a fixed order. It is read back
 * one key at a time, stopping at the first error. Neither direction carries the password. Token
 * expiry arithmetic saturates instead of wrapping.
 */
#include "model/accounts/account_settings.h"

#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <limits>

#include "text_codec/ascii.h"
#include "text_codec/json_read.h"

namespace mail {
using nlohmann::json;
using nlohmann::ordered_json;

std::string_view auth_kind_name(AuthKind kind) {
  // Every value other than OAuth is named Password.
  return kind == AuthKind::OAuth ? "OAuth" : "Password";
}

std::expected<AuthKind, std::string> parse_auth_kind(std::string_view text) {
  // Exact match only: "oauth" or " OAuth" is an error.
  if (text == "Password") return AuthKind::Password;
  if (text == "OAuth") return AuthKind::OAuth;
  return std::unexpected("unknown variant `" + std::string(text) +
                         "`, expected `Password` or `OAuth`");
}

std::string account_label(const MailAccount& account) {
  if (!account.settings.display_name.empty()) return account.settings.display_name;
  if (!account.settings.email.empty()) return account.settings.email;
  return "New account";
}

namespace {
// A version 4 UUID in lower-case hex, made from OpenSSL's random bytes.
std::string random_uuid_v4() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) {
    // Fall back on the clock and address entropy rather than fail: the id
    // only has to be unique among this user's accounts.
    const auto t = static_cast<std::uint64_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count());
    // Fallback bytes: byte i is clock byte i % 8 XOR i * 37, cut to 8 bits. For i = 9 that is
    // clock byte 1 XOR 333, whose low byte is 77.
    for (int i = 0; i < 16; ++i) b[i] = static_cast<unsigned char>((t >> ((i % 8) * 8)) ^ (i * 37));
  }
  // Version nibble: the high four bits of byte 6 become 0100.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  // Variant: the top two bits of byte 8 become 10.
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  // Room for 32 hex digits, four hyphens and the terminating NUL.
  char out[37];
  std::snprintf(out, sizeof out,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return out;
}

}  // namespace

MailAccount new_account(AccountSettings settings) {
  MailAccount account;
  // The email is taken as typed, untrimmed, so its spaces and case become part of the id.
  account.id = settings.email.empty() ? "account-" + random_uuid_v4() : settings.email;
  account.settings = std::move(settings);
  return account;
}

// Keys go out in this order; the password is left out, and auth is written as its name.
ordered_json settings_document(const AccountSettings& s, bool collapsed) {
  ordered_json j = ordered_json::object();
  j["display_name"] = s.display_name;
  j["email"] = s.email;
  j["imap_host"] = s.imap_host;
  j["imap_port"] = s.imap_port;
  j["imap_tls"] = s.imap_tls;
  j["smtp_host"] = s.smtp_host;
  j["smtp_port"] = s.smtp_port;
  j["smtp_tls"] = s.smtp_tls;
  j["username"] = s.username;
  j["auth"] = std::string(auth_kind_name(s.auth));
  j["collapsed"] = collapsed;
  return j;
}

std::expected<StoredSettings, std::string> read_settings_document(const json& doc) {
  if (!doc.is_object())
    return std::unexpected(text_codec::json_read::invalid_type(doc, "struct AccountSettings"));
  StoredSettings out;
  AccountSettings& s = out.settings;
  // Each reader assigns its field only when the key is present with the right type; otherwise it
  // passes the json_read error up.
  auto text = [&](std::string_view key, std::string& field) -> std::expected<void, std::string> {
    auto v = text_codec::json_read::get_string(doc, key);
    if (!v) return std::unexpected(v.error());
    field = std::move(*v);
    return {};
  };
  auto port = [&](std::string_view key, std::uint16_t& field) -> std::expected<void, std::string> {
    auto v = text_codec::json_read::get_u16(doc, key);
    if (!v) return std::unexpected(v.error());
    field = *v;
    return {};
  };
  auto flag = [&](std::string_view key, bool& field) -> std::expected<void, std::string> {
    auto v = text_codec::json_read::get_bool(doc, key);
    if (!v) return std::unexpected(v.error());
    field = *v;
    return {};
  };
  std::expected<void, std::string> r;
  // Required keys are read in this order, and the first failure is the error returned; later keys
  // are not looked at.
  if (!(r = text("display_name", s.display_name))) return std::unexpected(r.error());
  if (!(r = text("email", s.email))) return std::unexpected(r.error());
  if (!(r = text("imap_host", s.imap_host))) return std::unexpected(r.error());
  if (!(r = port("imap_port", s.imap_port))) return std::unexpected(r.error());
  if (!(r = flag("imap_tls", s.imap_tls))) return std::unexpected(r.error());
  if (!(r = text("smtp_host", s.smtp_host))) return std::unexpected(r.error());
  if (!(r = port("smtp_port", s.smtp_port))) return std::unexpected(r.error());
  if (!(r = flag("smtp_tls", s.smtp_tls))) return std::unexpected(r.error());
  if (!(r = text("username", s.username))) return std::unexpected(r.error());
  // The document never holds a password, so a settings entry read from it always has an empty
  // password.
  s.password.clear();
  // auth is optional, but when present it must be a string naming a known kind.
  if (doc.contains("auth")) {
    auto name = text_codec::json_read::get_string(doc, "auth");
    if (!name) return std::unexpected(name.error());
    auto kind = parse_auth_kind(*name);
    if (!kind) return std::unexpected(kind.error());
    s.auth = *kind;
  } else {
    s.auth = AuthKind::Password;
  }
  if (doc.contains("collapsed")) {
    // collapsed is optional; when present it must be a boolean.
    if (!(r = flag("collapsed", out.collapsed))) return std::unexpected(r.error());
  }
  return out;
}

std::expected<StoredSettings, std::string> read_settings_document_text(std::string_view text) {
  auto doc = text_codec::json_read::parse_strict(text);
  if (!doc) return std::unexpected(doc.error());
  return read_settings_document(*doc);
}

std::string oauth_tokens_to_json(const OAuthTokens& t) {
  ordered_json j = ordered_json::object();
  j["access_token"] = t.access_token;
  j["refresh_token"] = t.refresh_token;
  j["expires_in"] = t.expires_in;
  j["obtained_at"] = t.obtained_at;
  // A compact dump; invalid UTF-8 in a token is replaced instead of making dump throw.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::expected<OAuthTokens, std::string> oauth_tokens_from_json(std::string_view text) {
  auto doc = text_codec::json_read::parse_strict(text);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->is_object())
    return std::unexpected(text_codec::json_read::invalid_type(*doc, "struct OAuthTokens"));
  OAuthTokens t;
  auto access = text_codec::json_read::get_string(*doc, "access_token");
  if (!access) return std::unexpected(access.error());
  auto refresh = text_codec::json_read::get_string(*doc, "refresh_token");
  if (!refresh) return std::unexpected(refresh.error());
  auto expires = text_codec::json_read::get_u64(*doc, "expires_in");
  if (!expires) return std::unexpected(expires.error());
  auto obtained = text_codec::json_read::get_u64(*doc, "obtained_at");
  if (!obtained) return std::unexpected(obtained.error());
  // The fields are filled only after all four keys have read, and every one of those keys is
  // required.
  t.access_token = std::move(*access);
  t.refresh_token = std::move(*refresh);
  t.expires_in = *expires;
  t.obtained_at = *obtained;
  return t;
}

namespace {
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  const auto max = std::numeric_limits<std::uint64_t>::max();
  // a + b overflows exactly when a > max - b, and then the sum is held at max; max - 10 plus 60
  // gives max.
  return a > max - b ? max : a + b;
}
}  // namespace

bool tokens_due(const OAuthTokens& tokens, std::uint64_t now) {
  // Without a known lifetime, the tokens are always due.
  if (tokens.expires_in == 0) return true;
  // Tokens are due from 60 seconds before expiry. obtained_at 1000 and expires_in 3600 give an
  // expiry of 4600, which is due at now 4540 (4600 >= 4600) but not at 4539.
  const std::uint64_t expiry = saturating_add(tokens.obtained_at, tokens.expires_in);
  // NB: an expiry beyond the 64-bit range is held at the largest value, so
  // such tokens are never due for any real clock reading.
  return saturating_add(now, 60) >= expiry;
}

bool tokens_due(const OAuthTokens& tokens) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  // A clock reading before 1970 counts as second 0.
  return tokens_due(tokens, secs < 0 ? 0 : static_cast<std::uint64_t>(secs));
}

const std::string& Credential::login() const {
  // Returns the login of whichever alternative is held, as a reference into value that stays valid
  // while this Credential is unchanged.
  return std::visit([](const auto& c) -> const std::string& { return c.login; }, value);
}

std::string login_name(const AccountSettings& settings) {
  // A username made only of white space counts as absent, so the email is used instead.
  return text_codec::is_blank(settings.username) ? settings.email : settings.username;
}

}  // namespace mail
