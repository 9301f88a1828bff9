// The live window's frames against a real Dovecot: MailApp starts from the
// account files, connects, refreshes the Inbox and answers F5, driven by the
// toolkit's frame loop without a display.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "app_fixture.h"
#include "dovecot_server.h"
#include "model/accounts/accounts.h"
#include "net/tls/tls.h"
#include "persist/persist.h"
#include "support/fake_text.h"
#include "ui/shell/mail_app.h"
#include "zarn_ui/frame_loop.h"

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for its own lifetime, then restores the earlier value or unsets it
// if there was none.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv, since setenv may overwrite the string getenv pointed
    // at; the optional tells an unset variable from one set to an empty string.
    if (const char* old = std::getenv(name)) saved_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; every use here passes a string
  // literal or a constant.
  const char* name_;
  std::optional<std::string> saved_;
};

class LiveShell : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = testsupport::DovecotServer::start();
    // A fatal failure here stops SetUp, and gtest then skips the test body.
    ASSERT_TRUE(s) << s.error();
    server = std::move(*s);
    // The process id keeps concurrent runs apart; remove_all clears what an earlier run left
    // behind.
    config = fs::temp_directory_path() / ("mail-live-shell-" + std::to_string(::getpid()));
    fs::remove_all(config);
    fs::create_directories(config / "zarn");
    xdg.emplace("XDG_CONFIG_HOME", config.string());
    // The account's mail store too, never the person's own.
    data.emplace("XDG_DATA_HOME", (config / "data").string());
    ca.emplace(mail::tls::extra_ca_env, server->ca_file());

    mail::AccountSettings a;
    a.display_name = "Bob";
    a.email = "bob@example.com";
    a.imap_host = "127.0.0.1";
    a.imap_port = server->port();
    a.smtp_host = "127.0.0.1";
    // No SMTP server is started in this fixture and neither test sends mail, so this port is only
    // stored.
    a.smtp_port = 465;
    a.username = server->user();
    a.password = server->password();
    ASSERT_TRUE(mail::save_accounts({mail::new_account(a)}, 0, config / "zarn"));
  }
  // The environment is restored before the directory the variables pointed at is deleted.
  void TearDown() override {
    ca.reset();
    data.reset();
    xdg.reset();
    fs::remove_all(config);
  }

  bool run_until(zarn_ui::FrameLoop& loop, const std::function<bool()>& done) {
    return app_test::run_until(loop, done, std::chrono::seconds(30));
  }

  std::unique_ptr<testsupport::DovecotServer> server;
  fs::path config;
  // Held in optionals so they are created in SetUp once the directory exists and torn down
  // explicitly in TearDown.
  std::optional<ScopedEnv> xdg, data, ca;
};

std::string reported(const fs::path& dir, const std::string& account) {
  std::ifstream in(dir / "account-sync.json");
  // With exceptions off, a missing or malformed file parses to a discarded value, which fails
  // is_object, so the function returns an empty string.
  auto doc = nlohmann::json::parse(in, nullptr, false);
  if (!doc.is_object() || !doc["accounts"].contains(account)) return {};
  return doc["accounts"][account]["status"].get<std::string>();
}

}  // namespace

TEST_F(LiveShell, StartsConnectsRefreshesTheInboxAndRefreshesAgainOnF5) {
  // Subjects come out as "Message 1" to "Message 3", the set checked below.
  for (int n = 1; n <= 3; ++n) app_test::deliver(*server, n, "Message ");
  auto app = mail::MailApp::create();
  // An engine exists because SetUp already wrote an account file.
  ASSERT_TRUE(app->has_engine());
  persist::Document replicated("live-test");
  testing_support::FakeText text;
  zarn_ui::FrameLoop loop(*app, text, &replicated);
  loop.resize({1280, 800});

  const mail::MailView& view = app->view()->peek();
  // No input is given: the sync starts from the frames alone.
  ASSERT_TRUE(run_until(loop, [&] { return view.status == "Synced 3 messages"; }))
      << view.status.value_or("(no status)");
  std::set<std::string> subjects;
  for (const auto& m : view.document) subjects.insert(m.subject);
  EXPECT_EQ(subjects, (std::set<std::string>{"Message 1", "Message 2", "Message 3"}));
  EXPECT_TRUE(view.selected) << "the newest conversation is selected";
  EXPECT_EQ(reported(config / "zarn", "bob@example.com"), "succeeded");
  // Waiting until idle first makes sure F5 starts a new request and does not land on the first
  // sync.
  ASSERT_TRUE(run_until(loop, [&] { return !app->busy(); }));

  app_test::deliver(*server, 4, "Message ");
  zarn_ui::KeyPress f5;
  f5.key = zarn_ui::Key::F5;
  // The status and busy flag change inside dispatch, before any further frame runs.
  EXPECT_EQ(loop.dispatch(f5), zarn_ui::EventResult::Handled);
  EXPECT_EQ(view.status, "Syncing…");
  EXPECT_TRUE(app->busy());
  ASSERT_TRUE(run_until(loop, [&] { return view.status == "Synced 4 messages"; }))
      << view.status.value_or("(no status)");
  EXPECT_EQ(view.document.len(), 4u);
  // Once everything is answered nothing is left to wake for but the status line.
  ASSERT_TRUE(run_until(loop, [&] { return !app->busy(); }));
  ASSERT_TRUE(app->next_wake_up());
  // After a sync only the status line has a pending wake-up, so the next one is at most 3.5 s
  // away.
  EXPECT_LE(*app->next_wake_up(), zarn_ui::Clock::now() + std::chrono::milliseconds(3500));
}

TEST_F(LiveShell, AFailedLogInShowsTheOperationAndItsMessage) {
  mail::AccountList accounts = mail::load_accounts(config / "zarn");
  ASSERT_EQ(accounts.entries.size(), 1u);
  accounts.entries[0].settings.password = "wrong password";
  // The wrong password is written to the account file before the app starts, so the first
  // connection fails.
  ASSERT_TRUE(mail::save_accounts(accounts.entries, 0, config / "zarn"));
  auto app = mail::MailApp::create();
  persist::Document replicated("live-test");
  testing_support::FakeText text;
  zarn_ui::FrameLoop loop(*app, text, &replicated);
  loop.resize({1280, 800});
  const mail::MailView& view = app->view()->peek();
  // The "fetch: " prefix names the failed operation, and the rest of the status carries the
  // server's message.
  ASSERT_TRUE(run_until(loop, [&] { return view.status && view.status->starts_with("fetch: "); }))
      << view.status.value_or("(no status)");
  EXPECT_EQ(reported(config / "zarn", "bob@example.com"), "needs_authentication");
}
