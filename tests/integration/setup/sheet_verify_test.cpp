// The setup sheet's "Save & verify" with the real verification worker,
// against a real Dovecot and a real SMTP server on 127.0.0.1: a correct
// account is saved to the store and its password to the vault; a wrong
// password keeps the sheet open with the log-in failure.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "dovecot_server.h"
#include "mail_servers.h"
#include "unit/setup/setup_fixture.h"

namespace {

namespace fs = std::filesystem;
using mail::SetupField;

const std::string kUser = "alice@example.org";
const std::string kPassword = "correct horse battery";

using Servers = testsupport::MailServers;

std::unique_ptr<Servers> start_both() {
  auto s = testsupport::start_mail_servers({.user = kUser, .password = kPassword});
  EXPECT_TRUE(s) << (s ? "" : s.error());
  if (!s) return nullptr;
  ::setenv("ZARN_MAIL_EXTRA_CA_FILE", (*s)->trust_file.c_str(), 1);
  return std::move(*s);
}

// Fills the form as a user would and presses "Save & verify"; waits for the
// verification to end (its own limit is 30 seconds per check).
void save_with(setup_test::SheetFixture& f, const Servers& s, const std::string& password) {
  f.open_add();
  f.fill(SetupField::DisplayName, "Alice Example");
  f.fill(SetupField::ImapHost, "localhost");
  f.fill(SetupField::ImapPort, std::to_string(s.imap->port()));
  f.fill(SetupField::SmtpHost, "localhost");
  f.click(f.sheet->geometry().smtp_tls);  // STARTTLS on the submission port
  f.fill(SetupField::SmtpPort, std::to_string(s.smtp->starttls_port()));
  f.fill(SetupField::Email, kUser);
  f.fill(SetupField::Username, kUser);
  f.fill(SetupField::Password, password);
  f.click(f.sheet->geometry().primary);
  ASSERT_TRUE(f.sheet->verification_pending());
  for (int i = 0; i < 1200 && f.sheet->verification_pending(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    f.sheet->poll_setup_work();
  }
  ASSERT_FALSE(f.sheet->verification_pending());
}

TEST(SetupSheetLive, SaveAndVerifySavesAVerifiedAccount) {
  auto s = start_both();
  ASSERT_TRUE(s);
  setup_test::SheetFixture f(setup_test::SheetFixture::LiveWorkers{});
  save_with(f, *s, kPassword);
  EXPECT_FALSE(f.sheet->message()) << *f.sheet->message();
  EXPECT_FALSE(f.sheet->is_open());
  EXPECT_EQ(f.host.status, "Account saved");
  const mail::AccountList stored = mail::load_accounts(f.dir);
  ASSERT_EQ(stored.entries.size(), 1u);
  EXPECT_EQ(stored.entries[0].settings.email, kUser);
  EXPECT_EQ(stored.entries[0].settings.password, kPassword);  // from the vault
  EXPECT_EQ(f.host.sent.size(), 2u);
}

TEST(SetupSheetLive, AWrongPasswordKeepsTheSheetOpenWithTheLogInFailure) {
  auto s = start_both();
  ASSERT_TRUE(s);
  setup_test::SheetFixture f(setup_test::SheetFixture::LiveWorkers{});
  save_with(f, *s, "wrong password");
  EXPECT_TRUE(f.sheet->is_open());
  EXPECT_EQ(f.sheet->message(),
            "IMAP login failed: authentication failed — check the username and password");
  EXPECT_EQ(f.host.status, f.sheet->message());
  EXPECT_TRUE(mail::load_accounts(f.dir).entries.empty());
}

}  // namespace
