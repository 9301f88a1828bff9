// The window while another client acts on the account's Inbox: new mail, a
// flag set elsewhere and an expunge show in the list without a refresh and
// without a status line of their own; a password changed elsewhere stops the
// watch with the sign-in status.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "app_fixture.h"
#include "imap_probe.h"
#include "model/accounts/accounts.h"
#include "persist/persist.h"
#include "support/fake_text.h"
#include "ui/shell/mail_app.h"

namespace {

namespace fs = std::filesystem;

// Saves one account on the fixture's shared servers and delivers one message before each test
// starts the app.
class NewMail : public app_test::MailServers {
 protected:
  void SetUp() override {
    app_test::MailServers::SetUp();
    mail::AccountSettings a;
    a.display_name = "Alice";
    a.email = app_test::kUser;
    a.imap_host = "localhost";
    a.imap_port = imap_->port();
    a.smtp_host = "localhost";
    a.smtp_port = smtp_->starttls_port();
    a.smtp_tls = false;
    a.username = app_test::kUser;
    a.password = app_test::kPassword;
    ASSERT_TRUE(mail::save_accounts({mail::new_account(a)}, 0, dir_ / "config" / "zarn"));
    // The tests wait for "Welcome 1", the subject this delivery gets.
    app_test::deliver(*imap_, 1);
  }

  // Returns a pointer into the live view's document; the tests look it up again after each frame
  // instead of holding it.
  const mail::MessageRecord* find(const mail::MailApp& app, const std::string& subject) {
    for (const auto& m : app.view()->peek().document)
      if (m.subject == subject) return &m;
    return nullptr;
  }

  // Same reading as in the live shell test: an empty string when the file is missing, malformed or
  // lacks this account.
  std::string reported() {
    std::ifstream in(dir_ / "config" / "zarn" / "account-sync.json");
    auto doc = nlohmann::json::parse(in, nullptr, false);
    if (!doc.is_object() || !doc["accounts"].contains(app_test::kUser)) return {};
    return doc["accounts"][app_test::kUser]["status"].get<std::string>();
  }
};

}  // namespace

TEST_F(NewMail, WhatAnotherClientDoesInTheInboxShowsWithoutARefresh) {
  auto app = mail::MailApp::create();
  persist::Document replicated("new-mail");
  testing_support::FakeText text;
  zarn_ui::FrameLoop loop(*app, text, &replicated);
  loop.resize({1280, 800});
  ASSERT_TRUE(run_until(loop, [&] { return find(*app, "Welcome 1") && !app->busy(); }));
  // Recorded so that the new mail can be shown to arrive without another automatic refresh.
  const std::int64_t refreshed = app->last_auto_refresh();

  // A second IMAP session with the same credentials plays the other client.
  testsupport::ImapProbe other(imap_->port(), app_test::kUser, app_test::kPassword);
  // The status before the append is the baseline; the pushed message must not set a new one.
  const auto before = app->view()->peek().status;
  other.append("INBOX", "()", testsupport::plain_message("Pushed", "pushed@example.org"));
  ASSERT_TRUE(run_until(loop, [&] { return find(*app, "Pushed") != nullptr; }))
      << "new mail did not reach the list";
  EXPECT_FALSE(app->busy()) << "no request was made for it";
  EXPECT_EQ(app->last_auto_refresh(), refreshed);
  const auto after = app->view()->peek().status;
  // The message with *after is only built when the check fails, and it fails only when after holds
  // a value, so the dereference is guarded.
  EXPECT_TRUE(!after || after == before) << "a status line of its own: " << *after;

  // A \Flagged flag set by the other client must appear in the list as starred.
  other.on_message("INBOX", "pushed@example.org", "UID STORE", "+FLAGS (\\Flagged)");
  EXPECT_TRUE(run_until(loop, [&] {
    const auto* m = find(*app, "Pushed");
    return m != nullptr && m->starred;
  })) << "the flag set elsewhere did not show";

  other.on_message("INBOX", "pushed@example.org", "UID STORE", "+FLAGS (\\Deleted)");
  // \Deleted alone leaves the message; only the UID EXPUNGE that follows removes it, and the other
  // message must remain.
  other.on_message("INBOX", "pushed@example.org", "UID EXPUNGE");
  EXPECT_TRUE(run_until(loop, [&] { return find(*app, "Pushed") == nullptr; }))
      << "the expunged message is still listed";
  EXPECT_NE(find(*app, "Welcome 1"), nullptr);
}

TEST_F(NewMail, APasswordChangedElsewhereStopsTheWatchWithTheSignInStatus) {
  auto app = mail::MailApp::create();
  persist::Document replicated("new-mail");
  testing_support::FakeText text;
  zarn_ui::FrameLoop loop(*app, text, &replicated);
  loop.resize({1280, 800});
  // Each test starts its own app, so both wait for the first sync to finish.
  ASSERT_TRUE(run_until(loop, [&] { return find(*app, "Welcome 1") && !app->busy(); }));
  {
    // The watch is up once new mail comes through it.
    testsupport::ImapProbe other(imap_->port(), app_test::kUser, app_test::kPassword);
    other.append("INBOX", "()", testsupport::plain_message("Pushed", "pushed@example.org"));
    // Seeing a pushed message proves the watch is running before the password is changed.
    ASSERT_TRUE(run_until(loop, [&] { return find(*app, "Pushed") != nullptr; }));
  }
  ASSERT_TRUE(imap_->set_password("changed elsewhere"));
  // set_password comes before kick; the test then expects the same "fetch: " status and
  // needs_authentication that a wrong password gives at start.
  ASSERT_TRUE(imap_->kick());
  const mail::MailView& view = app->view()->peek();
  ASSERT_TRUE(run_until(loop, [&] { return view.status && view.status->starts_with("fetch: "); }))
      << view.status.value_or("(no status)");
  EXPECT_EQ(reported(), "needs_authentication");
}
