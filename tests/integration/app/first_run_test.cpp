// A new user's first start, offscreen, against a real Dovecot and a real
// SMTP server on 127.0.0.1: from the first-run screen through "Add account"
// and the setup sheet's "Save & verify" to an Inbox filled from the server.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/mail_app.h"
#include "dovecot_server.h"
#include "persist/persist.h"
#include "smtp_server.h"
#include "state/accounts.h"
#include "support/fake_text.h"
#include "tls/tls.h"
#include "zarn_ui/frame_loop.h"

namespace fs = std::filesystem;
using zarn_ui::SemanticAction;

namespace {

const std::string kUser = "alice@example.org";
const std::string kPassword = "correct horse battery";

void deliver(const testsupport::DovecotServer& server, int n) {
  const fs::path root = fs::path(server.dir()) / "mail";
  // Dovecot keeps the mail of "user@domain" under "user".
  const std::string user = server.user().substr(0, server.user().find('@'));
  const fs::path inbox = root / user;
  struct stat owner {};
  ASSERT_EQ(::stat(root.c_str(), &owner), 0);
  for (const char* sub : {"", "cur", "new", "tmp"}) {
    fs::create_directories(inbox / sub);
    ASSERT_EQ(::chown((inbox / sub).c_str(), owner.st_uid, owner.st_gid), 0);
  }
  const fs::path file = inbox / "new" / (std::to_string(n) + ".zarn.test");
  std::ofstream(file, std::ios::binary)
      << "From: Grace <grace@example.org>\r\nTo: " << kUser << "\r\nSubject: Welcome " << n
      << "\r\nMessage-ID: <w" << n << "@example.org>\r\n\r\nHello " << n << "\r\n";
  ASSERT_EQ(::chown(file.c_str(), owner.st_uid, owner.st_gid), 0);
}

class FirstRun : public ::testing::Test {
 protected:
  void SetUp() override {
    auto imap = testsupport::DovecotServer::start({.user = kUser, .password = kPassword});
    ASSERT_TRUE(imap) << imap.error();
    imap_ = std::move(*imap);
    testsupport::SmtpServerOptions options;
    options.user = kUser;
    options.password = kPassword;
    auto smtp = testsupport::SmtpServer::start(options);
    ASSERT_TRUE(smtp) << smtp.error();
    smtp_ = std::move(*smtp);
    dir_ = fs::temp_directory_path() / ("mail-first-run-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config");
    trust_ = (dir_ / "trust.pem").string();
    ASSERT_TRUE(testsupport::combine_pem({imap_->ca_file(), smtp_->ca_file()}, trust_));
    ::setenv(mail::tls::extra_ca_env, trust_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv(mail::tls::extra_ca_env);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(dir_);
  }

  bool run_until(zarn_ui::FrameLoop& loop, const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
      loop.run_frame(zarn_ui::Clock::now());
      loop.finish_frame();
      if (done()) return true;
      auto wake = loop.wake_at();
      const auto cap = zarn_ui::Clock::now() + std::chrono::milliseconds(50);
      loop.waker()->wait_until(wake ? std::min(*wake, cap) : cap);
    }
    return false;
  }

  // Fills the sheet as an assistive technology (or a script) would, hosts
  // before the address so that no provider lookup starts.
  void fill(zarn_ui::FrameLoop& loop, const std::string& password) {
    auto set = [&](int field, const std::string& value) {
      ASSERT_TRUE(loop.perform_semantic_action("mail.setup:field:" + std::to_string(field),
                                               SemanticAction::SetValue, value,
                                               zarn_ui::Clock::now()))
          << field;
    };
    set(0, "Alice Example");
    set(4, "localhost");
    set(5, std::to_string(imap_->port()));
    set(6, "localhost");
    ASSERT_TRUE(loop.perform_semantic_action("mail.setup:smtp-tls", SemanticAction::Activate, "",
                                             zarn_ui::Clock::now()));
    set(7, std::to_string(smtp_->starttls_port()));  // STARTTLS on the submission port
    set(1, kUser);
    set(2, kUser);
    set(3, password);
  }

  std::unique_ptr<testsupport::DovecotServer> imap_;
  std::unique_ptr<testsupport::SmtpServer> smtp_;
  fs::path dir_;
  std::string trust_;
};

}  // namespace

TEST_F(FirstRun, AddAccountSaveAndVerifyThenTheInboxFillsFromTheServer) {
  deliver(*imap_, 1);
  deliver(*imap_, 2);
  auto app = mail::MailApp::create();
  persist::Document replicated("first-run");
  testing_support::FakeText text;
  zarn_ui::FrameLoop loop(*app, text, &replicated);
  loop.resize({1280, 800});
  loop.run_frame(zarn_ui::Clock::now());
  loop.finish_frame();
  ASSERT_TRUE(app->first_run_shown());

  // Tab to "Add account" and press Enter, as with the keyboard.
  zarn_ui::KeyPress tab, enter;
  tab.key = zarn_ui::Key::Tab;
  enter.key = zarn_ui::Key::Enter;
  loop.dispatch(tab);
  loop.dispatch(enter);
  loop.run_frame(zarn_ui::Clock::now());
  loop.finish_frame();
  ASSERT_TRUE(app->setup_open());
  ASSERT_FALSE(app->first_run_shown());

  fill(loop, kPassword);
  bool saw_saved = false;
  const mail::MailView& view = app->view()->peek();
  ASSERT_TRUE(loop.perform_semantic_action("mail.setup:save", SemanticAction::Activate, "",
                                           zarn_ui::Clock::now()));
  ASSERT_TRUE(run_until(loop, [&] {
    saw_saved = saw_saved || view.status == "Account saved";
    return !app->setup_open();
  })) << app->setup().message().value_or("(no message)");
  EXPECT_TRUE(saw_saved || view.status == "Account saved");

  const mail::AccountList stored = mail::load_accounts(dir_ / "config" / "zarn");
  ASSERT_EQ(stored.entries.size(), 1u);
  EXPECT_EQ(stored.entries[0].settings.email, kUser);
  EXPECT_EQ(stored.entries[0].settings.password, kPassword);  // from the vault

  ASSERT_TRUE(run_until(loop, [&] { return view.document.len() == 2; }))
      << view.status.value_or("(no status)");
  EXPECT_FALSE(app->first_run_shown());
  EXPECT_EQ(view.folder, mail::FolderRole::Inbox);
}

TEST_F(FirstRun, AWrongPasswordKeepsTheSheetOpenWithTheLogInFailure) {
  auto app = mail::MailApp::create();
  persist::Document replicated("first-run");
  testing_support::FakeText text;
  zarn_ui::FrameLoop loop(*app, text, &replicated);
  loop.resize({1280, 800});
  zarn_ui::SyncContext ctx;
  ASSERT_TRUE(app->perform_semantic_action("mail.add-account", SemanticAction::Activate, "", ctx));
  loop.run_frame(zarn_ui::Clock::now());
  loop.finish_frame();
  ASSERT_TRUE(app->setup_open());
  fill(loop, "wrong password");
  ASSERT_TRUE(loop.perform_semantic_action("mail.setup:save", SemanticAction::Activate, "",
                                           zarn_ui::Clock::now()));
  ASSERT_TRUE(run_until(loop, [&] { return !app->setup().verification_pending(); }));
  EXPECT_TRUE(app->setup_open());
  EXPECT_EQ(app->setup().message(),
            "IMAP login failed: authentication failed — check the username and password");
  EXPECT_TRUE(mail::load_accounts(dir_ / "config" / "zarn").entries.empty());
}
