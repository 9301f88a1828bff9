/*
 * Tests resolve_credential, which turns AccountSettings into a Credential: either a password login
 * or an OAuth access token read from the secret vault in a given folder. A due token is refreshed
 * through a callback. Each OAuth test first writes the vault with store_secret, then resolves with
 * CredentialOptions holding the folder, an optional refresher and the clock value. A refreshed
 * token is written back to the vault. Failures come back as the std::expected error string, which
 * the tests compare exactly or by prefix.
 */
#include "model/accounts/credential.h"

#include <gtest/gtest.h>

#include <fstream>

#include "accounts/secret_vault.h"
#include "temp_dir.h"

using namespace mail;
using mail_test::TempDir;

namespace {

// OAuth settings with a blank username; the OAuth credentials expected below still carry the email
// as their login.
AccountSettings oauth_settings() {
  AccountSettings s;
  s.email = "ada@example.org";
  s.username = "  ";
  s.auth = AuthKind::OAuth;
  return s;
}

// Opens the vault in dir, replaces the entry under key and saves it; a failed save is recorded as
// a test failure.
void store_secret(const std::filesystem::path& dir, const std::string& key, accounts::Secret s) {
  auto vault = accounts::SecretVault::open_in(dir);
  vault.put(key, std::move(s));
  ASSERT_TRUE(vault.try_save());
}

// Fixed clock value passed into CredentialOptions, so the expiry checks never depend on the real
// time.
constexpr std::uint64_t now = 1'800'000'000;

}  // namespace

TEST(ResolveCredential, PasswordAccounts) {
  AccountSettings s;
  s.email = "ada@example.org";
  s.username = " ada ";
  s.password = "pw";
  auto c = resolve_credential(s);
  ASSERT_TRUE(c);
  // The username is taken as written, spaces included: password accounts get no trimming.
  EXPECT_EQ(*c, (Credential{Credential::Password{" ada ", "pw"}}));
  EXPECT_EQ(c->login(), " ada ");

  // An empty username falls back to the email as the login, while an empty password is an error
  // rather than an empty credential.
  s.username = "";
  EXPECT_EQ(resolve_credential(s)->login(), "ada@example.org");
  s.password = "";
  auto missing = resolve_credential(s);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no password set for this account");
}

TEST(ResolveCredential, OAuthVaultContentsThatGiveNoToken) {
  TempDir dir;
  const auto s = oauth_settings();
  // With no refresher and an empty vault folder, the lookup fails before any expiry check.
  CredentialOptions opt{dir.path(), {}, now};
  EXPECT_EQ(resolve_credential(s, opt).error(), "not signed in (no OAuth token in vault)");

  // A stored entry with only a password, or with a token field that is not token JSON, counts as
  // the wrong kind of credential rather than a missing one.
  store_secret(dir.path(), s.email, {"a password", std::nullopt});
  EXPECT_EQ(resolve_credential(s, opt).error(), "stored credential is not an OAuth token");

  store_secret(dir.path(), s.email, {"", std::string("not json")});
  EXPECT_EQ(resolve_credential(s, opt).error(), "stored credential is not an OAuth token");
}

TEST(ResolveCredential, OAuthTokenNotDueIsUsedAsStored) {
  TempDir dir;
  const auto s = oauth_settings();
  // Issued at now with a 3600 s lifetime and checked at now + 100, so 3500 s remain and the
  // refresher must not run.
  store_secret(dir.path(), s.email,
               {"", oauth_tokens_to_json({"access-1", "refresh-1", 3600, now})});
  bool refreshed = false;
  CredentialOptions opt{
      dir.path(),
      [&](const AccountSettings&, const OAuthTokens&) -> std::expected<OAuthTokens, std::string> {
        refreshed = true;
        return std::unexpected("not expected");
      },
      now + 100};
  auto c = resolve_credential(s, opt);
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(*c, (Credential{Credential::OAuth{"ada@example.org", "access-1"}}));
  EXPECT_FALSE(refreshed);
}

TEST(ResolveCredential, DueTokenWithoutARefresherFailsWithTheProviderStep) {
  TempDir dir;
  const auto s = oauth_settings();
  // A lifetime of 0 makes the token due at once. The path-only overload passes no refresher, and
  // with none registered the step reports the provider as unknown.
  store_secret(dir.path(), s.email, {"", oauth_tokens_to_json({"access-1", "refresh-1", 0, now})});
  auto c = resolve_credential(s, dir.path());
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "cannot refresh: unknown OAuth provider");
}

TEST(ResolveCredential, DueTokenIsRefreshedAndStored) {
  TempDir dir;
  const auto s = oauth_settings();
  const OAuthTokens old{"access-1", "refresh-1", 3600, now - 3590};  // 50 s left
  store_secret(dir.path(), s.email, {"", oauth_tokens_to_json(old)});
  // Records what the refresher was handed, so the test can check it got the stored tokens
  // unchanged.
  OAuthTokens seen;
  CredentialOptions opt{dir.path(),
                        [&](const AccountSettings& settings,
                            const OAuthTokens& current) -> std::expected<OAuthTokens, std::string> {
                          EXPECT_EQ(settings.email, "ada@example.org");
                          seen = current;
                          return OAuthTokens{"access-2", "refresh-1", 3600, now};
                        },
                        now};
  auto c = resolve_credential(s, opt);
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(*c, (Credential{Credential::OAuth{"ada@example.org", "access-2"}}));
  EXPECT_EQ(seen, old);
  // Re-reads the vault from disk: the new tokens replaced the old entry, and the password field
  // was left empty.
  auto stored = accounts::SecretVault::open_in(dir.path()).get(s.email);
  ASSERT_TRUE(stored && stored->token);
  EXPECT_EQ(stored->password, "");
  EXPECT_EQ(*oauth_tokens_from_json(*stored->token),
            (OAuthTokens{"access-2", "refresh-1", 3600, now}));
}

TEST(ResolveCredential, RefreshAndSaveFailuresAreReported) {
  TempDir dir;
  const auto s = oauth_settings();
  // No refresh token and a lifetime of 0; the refresher's own error string is passed through
  // unchanged.
  const OAuthTokens old{"access-1", "", 0, now};
  store_secret(dir.path(), s.email, {"", oauth_tokens_to_json(old)});
  CredentialOptions failing{
      dir.path(),
      [](const AccountSettings&, const OAuthTokens&) -> std::expected<OAuthTokens, std::string> {
        return std::unexpected("access token expired and no refresh token; sign in again");
      },
      now};
  EXPECT_EQ(resolve_credential(s, failing).error(),
            "access token expired and no refresh token; sign in again");

  // The registered refresher is used when the options carry none.
  set_token_refresher(
      [](const AccountSettings&, const OAuthTokens&) -> std::expected<OAuthTokens, std::string> {
        return OAuthTokens{"access-3", "r", 3600, now};
      });
  // The vault folder becomes unwritable after it was read.
  std::filesystem::remove_all(dir.path() / "secrets");
  std::filesystem::create_directories(dir.path() / "secrets");
  {
    auto vault = accounts::SecretVault::open_in(dir.path());
    vault.put(s.email, {"", oauth_tokens_to_json(old)});
    ASSERT_TRUE(vault.try_save());
  }
  // Putting a directory where the lock file goes makes the vault save fail after the refresh
  // succeeded, and that must surface as the save error.
  std::filesystem::path lock = accounts::SecretVault::file_in(dir.path()).string() + ".lock";
  std::filesystem::remove(lock);
  std::filesystem::create_directories(lock);  // the lock file cannot be opened
  auto c = resolve_credential(s, CredentialOptions{dir.path(), {}, now});
  // Cleared before the assertions, so a failed ASSERT cannot leave the process-wide refresher set
  // for later tests.
  set_token_refresher({});
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().starts_with("could not save refreshed sign-in credentials: ")) << c.error();
}
