// Verification steps that need no server: the credential, cancellation before
// the start, validation, and the checks that stop before connecting.
#include "engine/verification/verify.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "accounts/secret_vault.h"

namespace fs = std::filesystem;
using namespace mail;

namespace {

// Points both servers at loopback port 1, so any check that tries to connect fails as refused
// instead of reaching a real server.
AccountSettings settings() {
  AccountSettings s;
  s.email = "ann@example.org";
  s.imap_host = "127.0.0.1";
  s.smtp_host = "127.0.0.1";
  s.username = "ann";
  s.password = "pw";
  // Ports where nothing listens: a connection attempt would read as refused.
  s.imap_port = 1;
  s.smtp_port = 1;
  return s;
}

// Flattens an outcome into one string for comparison: no result, "verified" on success, or the
// error text.
std::string text(const VerifyOutcome& o) {
  if (!o) return "<no result>";
  return *o ? "verified" : o->error();
}

// Uses a temp directory named with the process id and empties it on construction and destruction.
// Each test therefore starts with no stored secrets and leaves none behind.
struct Vault {
  fs::path dir = fs::temp_directory_path() / ("verify-unit-" + std::to_string(::getpid()));
  Vault() { fs::remove_all(dir); }
  ~Vault() { fs::remove_all(dir); }
  // Opens the vault, stores the secret and saves it. The ASSERT inside this void helper returns
  // only from put.
  void put(const std::string& key, accounts::Secret s) {
    auto v = accounts::SecretVault::open_in(dir);
    v.put(key, std::move(s));
    ASSERT_TRUE(v.try_save());
  }
};

}  // namespace

TEST(VerificationCredential, PasswordAndStoredTokenCasesTable) {
  Vault vault;
  VerifyOptions options;
  options.vault_dir = vault.dir;

  AccountSettings pw = settings();
  auto c = verification_credential(pw, options);
  ASSERT_TRUE(c);
  // In password mode, the credential takes the username and password from the settings unchanged.
  EXPECT_EQ(*c, (Credential{Credential::Password{"ann", "pw"}}));
  // A blank username falls back to the account email as the login.
  pw.username = "   ";
  EXPECT_EQ(verification_credential(pw, options)->login(), "ann@example.org");
  pw.password.clear();
  EXPECT_EQ(verification_credential(pw, options).error(), "enter a password to verify the account");

  AccountSettings oauth = settings();
  oauth.auth = AuthKind::OAuth;
  oauth.password.clear();
  // In OAuth mode with nothing in the vault, the error asks the user to sign in first.
  EXPECT_EQ(verification_credential(oauth, options).error(),
            "sign in first — no OAuth token stored yet");
  // A secret that carries only a password has no token text to use.
  vault.put("ann@example.org", {"a password", std::nullopt});
  EXPECT_EQ(verification_credential(oauth, options).error(),
            "stored credential is not an OAuth token");
  // Token text that does not parse as OAuth tokens is rejected with the same message.
  vault.put("ann@example.org", {"", std::string("{\"not\":\"tokens\"}")});
  EXPECT_EQ(verification_credential(oauth, options).error(),
            "stored credential is not an OAuth token");
  // Tokens whose first field is empty are rejected with a request to sign in again.
  vault.put("ann@example.org", {"", oauth_tokens_to_json({"", "r", 10, 1})});
  EXPECT_EQ(verification_credential(oauth, options).error(),
            "stored OAuth token is empty; sign in again");
  // An expired token is used as stored, never refreshed here.
  vault.put("ann@example.org", {"", oauth_tokens_to_json({"old-token", "r", 10, 1})});
  auto t = verification_credential(oauth, options);
  ASSERT_TRUE(t);
  // The login still comes from the username, and the access token is taken as stored.
  EXPECT_EQ(*t, (Credential{Credential::OAuth{"ann", "old-token"}}));
}

TEST(VerifyAccount, StopsBeforeAnyConnectionWithTheRightText) {
  std::atomic<bool> cancel{false};
  AccountSettings no_at = settings();
  no_at.email = "ann.example.org";
  // Validation runs first, and its message comes back verbatim without any prefix.
  EXPECT_EQ(text(verify_account(no_at, cancel)), "Enter a valid email address");

  AccountSettings no_pw = settings();
  no_pw.password.clear();
  // A credential error is reported as an IMAP login failure, with the credential text appended.
  EXPECT_EQ(text(verify_account(no_pw, cancel)),
            "IMAP login failed: enter a password to verify the account");

  std::atomic<bool> cancelled{true};
  // With valid settings and the cancel flag already set, verification reports cancellation.
  EXPECT_EQ(text(verify_account(settings(), cancelled)), "Account verification cancelled");
}

TEST(VerifyChecks, EmptyHostsAndRefusedConnectionsCarryTheirTexts) {
  std::atomic<bool> cancel{false};
  AccountSettings s = settings();
  s.imap_host = "  ";
  // A host that is blank after trimming stops the check before any connection attempt.
  EXPECT_EQ(text(verify_imap(s, cancel)), "no IMAP host");
  s.smtp_host = "";
  EXPECT_EQ(text(verify_smtp(s, cancel)), "no SMTP host");
  // Full verification stops at the IMAP step, so its refused connection carries the IMAP prefix.
  EXPECT_EQ(text(verify_account(settings(), cancel)),
            "IMAP login failed: connection refused — check the host and port");
  EXPECT_EQ(text(verify_smtp(settings(), cancel)), "connection refused — check the host and port");
  AccountSettings bad = settings();
  // A name with a space fails the server-name check, and that failure is reported as an unknown
  // host.
  bad.smtp_host = "bad host name";
  // Not usable as a TLS server name ("invalid DNS name").
  EXPECT_EQ(text(verify_smtp(bad, cancel)), "host not found — check the server address");
}
