// Account verification against a real Dovecot and a real SMTP server.
#include "engine/verification/verify.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "accounts/secret_vault.h"
#include "dovecot_server.h"
#include "fixture.h"
#include "mail_servers.h"
#include "net/smtp_submission/submission.h"
#include "smtp_server.h"

namespace fs = std::filesystem;
using namespace mail;
using namespace std::chrono_literals;
using testsupport::DovecotServer;
using testsupport::SmtpServer;

namespace {

// The same three credentials go to both servers through start_both, and settings_for defaults to
// this password.
const std::string user = "alice@example.org";
const std::string password = "correct horse battery";
const std::string token = "shared-access-token";

using Servers = testsupport::MailServers;

// Starts IMAP and SMTP together and trusts their combined CA file. On failure it records the error
// and returns null, so the caller's ASSERT_TRUE ends the test.
std::unique_ptr<Servers> start_both(testsupport::SmtpServerOptions smtp_options = {}) {
  auto s = testsupport::start_mail_servers({user, password, token}, std::move(smtp_options));
  EXPECT_TRUE(s) << (s ? "" : s.error());
  if (!s) return nullptr;
  smtptest::trust((*s)->trust_file);
  return std::move(*s);
}

// Points SMTP at the STARTTLS port and IMAP at the test server's port. The password can be
// overridden to provoke failures.
AccountSettings settings_for(const Servers& s, std::string pw = password) {
  AccountSettings a = smtptest::account(s.smtp->starttls_port(), std::move(pw));
  a.imap_port = s.imap->port();
  return a;
}

// Flattens a VerifyOutcome into one string for EXPECT_EQ. No result gives "<no result>", success
// gives "verified", and anything else gives the error text.
std::string text(const VerifyOutcome& o) {
  if (!o) return "<no result>";
  if (*o) return "verified";
  return o->error();
}

}  // namespace

TEST(AccountVerification, CorrectAccountVerifiesOverImapAndSmtp) {
  auto s = start_both();
  ASSERT_TRUE(s);
  std::atomic<bool> cancel{false};
  AccountSettings a = settings_for(*s);
  a.imap_tls = false;  // the switch does not matter: IMAP is TLS from the first byte
  EXPECT_EQ(text(verify_account(a, cancel)), "verified");
  // Verification authenticates on both servers but never submits a message.
  EXPECT_TRUE(s->smtp->messages().empty());  // nothing is sent
}

TEST(AccountVerification, AnAccountThatVerifiesCanSendAndOneThatCannotSendDoesNotVerify) {
  // Verification and submission authenticate the same way, so the sheet
  // never saves a password account whose mail would then be refused.
  struct Case {
    const char* offered;
    bool works;
  };
  // For each advertised mechanism, verification and a real send must agree. Either both succeed,
  // or verify reports the same no-mechanism failure that the send hits.
  for (const Case& c : {Case{"PLAIN", true}, Case{"LOGIN", true}, Case{"XOAUTH2", false}}) {
    auto s = start_both({.auth = c.offered});
    ASSERT_TRUE(s);
    std::atomic<bool> cancel{false};
    const AccountSettings a = settings_for(*s);
    const std::string verified = text(verify_account(a, cancel));
    DraftData d;
    d.to = "bob@example.net";
    // The credential is built the way submission callers build it, from login_name and the stored
    // password.
    auto sent = send_message(a, Credential{Credential::Password{login_name(a), a.password}}, d,
                             "Subject: x\r\n\r\nbody\r\n");
    if (c.works) {
      EXPECT_EQ(verified, "verified") << c.offered;
      EXPECT_TRUE(sent) << c.offered << ": " << sent.error();
      EXPECT_EQ(s->smtp->messages().size(), 1u) << c.offered;
    } else {
      EXPECT_EQ(verified,
                "SMTP handshake failed: connection failed: No compatible authentication "
                "mechanism was found")
          << c.offered;
      EXPECT_FALSE(sent) << c.offered;
    }
  }
}

TEST(AccountVerification, OAuthAccountUsesTheStoredTokenOnBothServers) {
  auto s = start_both({.auth = "XOAUTH2"});
  ASSERT_TRUE(s);
  const fs::path vault_dir =
      fs::temp_directory_path() / ("verify-vault-" + std::to_string(::getpid()));
  fs::remove_all(vault_dir);
  auto vault = accounts::SecretVault::open_in(vault_dir);
  vault.put(
      user,
      {"", oauth_tokens_to_json({token, "refresh", 3600, 1})});  // long expired: used as stored
  ASSERT_TRUE(vault.try_save());
  AccountSettings a = settings_for(*s, "");
  a.auth = AuthKind::OAuth;
  std::atomic<bool> cancel{false};
  VerifyOptions options;
  options.vault_dir = vault_dir;
  // verify_account takes the OAuth token from the vault in options.vault_dir, since the account's
  // password is empty.
  EXPECT_EQ(text(verify_account(a, cancel, options)), "verified");

  // With a token the servers do not know, the reported failure is IMAP's, behind its own prefix.
  vault.put(user, {"", oauth_tokens_to_json({"revoked-token", "", 0, 0})});
  ASSERT_TRUE(vault.try_save());
  EXPECT_EQ(text(verify_account(a, cancel, options)),
            "IMAP login failed: authentication failed — check the username and password");
  fs::remove_all(vault_dir);
}

TEST(AccountVerification, WrongPasswordsAreReportedBehindTheirChecksPrefix) {
  auto s = start_both();
  ASSERT_TRUE(s);
  std::atomic<bool> cancel{false};
  // The wrong password is also refused by SMTP, but the reported failure is the IMAP check's.
  EXPECT_EQ(text(verify_account(settings_for(*s, "wrong"), cancel)),
            "IMAP login failed: authentication failed — check the username and password");
  // IMAP accepts, SMTP refuses: a server with another password for SMTP.
  auto other = SmtpServer::start({.user = user, .password = "different"});
  ASSERT_TRUE(other);
  // The second SMTP server has its own CA, so it is merged with the IMAP CA into the trust file
  // already in use.
  testsupport::combine_pem({s->imap->ca_file(), (*other)->ca_file()}, s->trust_file);
  AccountSettings a = settings_for(*s);
  a.smtp_port = (*other)->starttls_port();
  EXPECT_EQ(text(verify_account(a, cancel)),
            "SMTP handshake failed: authentication failed — check the username and password");
}

TEST(AccountVerification, SmtpWithoutStartTlsOn587StyleSubmissionFails) {
  // With STARTTLS off on the ordinary submission port, verification fails instead of
  // authenticating in plain text.
  auto s = start_both({.starttls = false});
  ASSERT_TRUE(s);
  std::atomic<bool> cancel{false};
  EXPECT_EQ(text(verify_account(settings_for(*s), cancel)),
            "SMTP handshake failed: the server doesn't offer STARTTLS — check the port and "
            "security settings");
}

TEST(AccountVerification, ServerThatNeverAnswersEndsTheImapCheckAtTheLimit) {
  ::unsetenv("ZARN_MAIL_EXTRA_CA_FILE");
  // The silent server listens but never accepts or writes, so the IMAP greeting never comes.
  testsupport::SilentServer silent;
  auto smtp = SmtpServer::start({});
  ASSERT_TRUE(smtp);
  AccountSettings a = smtptest::account((*smtp)->starttls_port());
  a.imap_port = silent.port();
  std::atomic<bool> cancel{false};
  VerifyOptions options;
  // An elapsed time of at least the limit shows that the check waited for it rather than failing
  // early.
  options.limit = 1500ms;  // the product keeps 30 s
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(text(verify_account(a, cancel, options)),
            "IMAP login failed: Account verification timed out");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);
}

TEST(AccountVerification, CancellingDuringACheckEndsItPromptly) {
  ::unsetenv("ZARN_MAIL_EXTRA_CA_FILE");
  testsupport::SilentServer silent;
  AccountSettings a = smtptest::account(587);
  a.imap_port = silent.port();
  std::atomic<bool> cancel{false};
  std::chrono::steady_clock::time_point set_at;
  // A second thread sets cancel after 400 ms and records when. Verification must return within 100
  // ms of that moment, far short of any limit.
  std::thread canceller([&] {
    std::this_thread::sleep_for(400ms);
    set_at = std::chrono::steady_clock::now();
    cancel = true;
  });
  const auto result = verify_account(a, cancel);
  const auto ended = std::chrono::steady_clock::now();
  canceller.join();
  EXPECT_EQ(text(result), "IMAP login failed: Account verification cancelled");
  // set_at is read only after join(), so the canceller's write to it is visible here.
  EXPECT_LT(ended - set_at, 100ms);
}

namespace {

// The sentence a send gives for the account, or "sent".
std::string sent_text(const AccountSettings& a) {
  // Sends a one-line message with the account's password credential. Returning the error's message
  // turns each outcome into a plain string for comparison.
  DraftData d;
  d.to = "bob@example.net";
  auto sent = send_message(a, Credential{Credential::Password{login_name(a), a.password}}, d,
                           "Subject: x\r\n\r\nbody\r\n");
  return sent ? std::string("sent") : sent.error().message;
}

}  // namespace

TEST(AccountVerification, EachFailureReadsItsOwnSentenceThroughVerificationAndSend) {
  // A wrong password, a misspelt host and a refused connection: each said as
  // what it is, never one for another.
  auto s = start_both();
  ASSERT_TRUE(s);
  std::atomic<bool> cancel{false};
  const std::string auth = "authentication failed — check the username and password";
  const std::string lookup = "host not found — check the server address";
  const std::string refused = "connection refused — check the host and port";
  struct Case {
    std::string name;
    AccountSettings settings;
    std::string verified;
    std::string sent;
  };
  // Each variant breaks one setting of otherwise working settings, so only one kind of failure is
  // in play per case.
  AccountSettings misspelt = settings_for(*s);
  misspelt.smtp_host = "smtp.example.invalid";  // never resolves (RFC 6761)
  AccountSettings closed = settings_for(*s);
  closed.smtp_port = testsupport::closed_port();
  AccountSettings imap_closed = settings_for(*s);
  imap_closed.imap_port = testsupport::closed_port();
  AccountSettings wrong = settings_for(*s, "wrong");
  // Refused IMAP still sends, because the send path does not go through IMAP. The other three fail
  // both ways with the same sentence, and verification adds its step prefix.
  const std::vector<Case> cases = {
      {"misspelt SMTP host", misspelt, "SMTP handshake failed: " + lookup, lookup},
      {"refused SMTP connection", closed, "SMTP handshake failed: " + refused, refused},
      {"refused IMAP connection", imap_closed, "IMAP login failed: " + refused, "sent"},
      {"wrong password", wrong, "IMAP login failed: " + auth, auth},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(verify_account(c.settings, cancel)), c.verified) << c.name;
    EXPECT_EQ(sent_text(c.settings), c.sent) << c.name;
  }
}

TEST(AccountVerification, AnImapLogInRefusedAsUnavailableReadsAsAnOutage) {
  // Dovecot answers every log-in NO [UNAVAILABLE] while it cannot read its
  // password database, even for the right password.
  auto s = testsupport::start_mail_servers({user, password, token}, {}, {.auth_unavailable = true});
  ASSERT_TRUE(s) << s.error();
  smtptest::trust((*s)->trust_file);
  std::atomic<bool> cancel{false};
  // The right password is used, so the outage sentence cannot come from a credential error.
  EXPECT_EQ(text(verify_account(settings_for(**s), cancel)),
            "IMAP login failed: " + std::string(server_unavailable_sentence));
}

TEST(AccountVerification, ATlsFailureWithATrustedCertificateIsNotCalledATrustProblem) {
  // SMTP on 465 speaks TLS from the first byte: a port of its own network.
  if (smtptest::rerun_in_own_network()) return;
  auto s = start_both();
  ASSERT_TRUE(s);
  // The refuser's CA is made trusted below, so its handshake failure must be reported as a TLS
  // failure, not as a trust problem.
  auto refuser = testsupport::TlsRefuser::start(465);
  ASSERT_TRUE(refuser) << refuser.error();
  ASSERT_TRUE(testsupport::combine_pem(
      {s->imap->ca_file(), s->smtp->ca_file(), (*refuser)->ca_file()}, s->trust_file));
  std::atomic<bool> cancel{false};
  // Only this prefix is compared; the text that follows comes from the TLS layer.
  const std::string handshake = "connection failed: TLS handshake failed: ";

  AccountSettings smtp = settings_for(*s);
  smtp.smtp_port = 465;
  const std::string verified = text(verify_account(smtp, cancel));
  EXPECT_TRUE(verified.starts_with("SMTP handshake failed: " + handshake)) << verified;
  const std::string sent = sent_text(smtp);
  EXPECT_TRUE(sent.starts_with(handshake)) << sent;

  AccountSettings imap = settings_for(*s);
  imap.imap_port = (*refuser)->port();
  const std::string imap_verified = text(verify_account(imap, cancel));
  EXPECT_TRUE(imap_verified.starts_with("IMAP login failed: " + handshake)) << imap_verified;

  // Without the refuser's authority the same server is a trust problem.
  ASSERT_TRUE(testsupport::combine_pem({s->imap->ca_file(), s->smtp->ca_file()}, s->trust_file));
  // Once the refuser's CA is dropped from the trust file, both IMAP verification and the SMTP send
  // report the certificate-trust sentence instead.
  EXPECT_EQ(text(verify_account(imap, cancel)),
            "IMAP login failed: TLS/certificate error — the server's certificate wasn't trusted");
  EXPECT_EQ(sent_text(smtp), "TLS/certificate error — the server's certificate wasn't trusted");
}
