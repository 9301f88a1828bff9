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

#include "app_fixture.h"
#include "model/accounts/accounts.h"
#include "persist/persist.h"
#include "support/fake_text.h"
#include "ui/shell/mail_app.h"

namespace fs = std::filesystem;
using zarn_ui::SemanticAction;

namespace {

using app_test::kPassword;
using app_test::kUser;

class FirstRun : public app_test::MailServers {
 protected:
  // Fills the sheet as an assistive technology (or a script) would, hosts
  // before the address so that no provider lookup starts.
  void fill(zarn_ui::FrameLoop& loop, const std::string& password) {
    // ASSERT_TRUE inside a lambda only returns from the lambda, so a failed set is reported with
    // its field number streamed after it and fill goes on to the next field.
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
    // The SMTP TLS toggle is activated once, before field 7 is set to the STARTTLS port, so the
    // mode and the port typed next agree.
    ASSERT_TRUE(loop.perform_semantic_action("mail.setup:smtp-tls", SemanticAction::Activate, "",
                                             zarn_ui::Clock::now()));
    set(7, std::to_string(smtp_->starttls_port()));  // STARTTLS on the submission port
    set(1, kUser);
    set(2, kUser);
    set(3, password);
  }
};

}  // namespace

TEST_F(FirstRun, AddAccountSaveAndVerifyThenTheInboxFillsFromTheServer) {
  // Exactly two messages are delivered before the app starts, which is why the final wait is for a
  // document of length 2.
  app_test::deliver(*imap_, 1);
  app_test::deliver(*imap_, 2);
  auto app = mail::MailApp::create();
  persist::Document replicated("first-run");
  testing_support::FakeText text;
  zarn_ui::FrameLoop loop(*app, text, &replicated);
  loop.resize({1280, 800});
  // One frame has to run before the first-run screen exists to be asserted on.
  loop.run_frame(zarn_ui::Clock::now());
  loop.finish_frame();
  ASSERT_TRUE(app->first_run_shown());

  // Tab to "Add account" and press Enter, as with the keyboard.
  zarn_ui::KeyPress tab, enter;
  tab.key = zarn_ui::Key::Tab;
  enter.key = zarn_ui::Key::Enter;
  // Both key presses are only dispatched here; the frame run after them is what applies them.
  loop.dispatch(tab);
  loop.dispatch(enter);
  loop.run_frame(zarn_ui::Clock::now());
  loop.finish_frame();
  ASSERT_TRUE(app->setup_open());
  ASSERT_FALSE(app->first_run_shown());

  fill(loop, kPassword);
  // The status is sampled every frame and latched, because the stop condition is the sheet closing
  // and the status line may have moved on by the frame that ends the wait.
  bool saw_saved = false;
  // The reference is taken once and read after later frames, so the test relies on peek's object
  // staying in place while frames run.
  const mail::MailView& view = app->view()->peek();
  ASSERT_TRUE(loop.perform_semantic_action("mail.setup:save", SemanticAction::Activate, "",
                                           zarn_ui::Clock::now()));
  ASSERT_TRUE(run_until(loop, [&] {
    saw_saved = saw_saved || view.status == "Account saved";
    return !app->setup_open();
  })) << app->setup().message().value_or("(no message)");
  EXPECT_TRUE(saw_saved || view.status == "Account saved");

  // The account file must hold one entry with the typed address; the password check below goes
  // through what load_accounts returns.
  const mail::AccountList stored = mail::load_accounts(dir_ / "config" / "zarn");
  ASSERT_EQ(stored.entries.size(), 1u);
  EXPECT_EQ(stored.entries[0].settings.email, kUser);
  EXPECT_EQ(stored.entries[0].settings.password, kPassword);  // from the vault

  // Filling the Inbox is separate from saving, so it gets its own wait after the sheet has closed.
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
  // The add-account action goes to the app directly, with no frame loop, skipping the keyboard
  // path of the first test; the next frame shows the sheet.
  zarn_ui::SyncContext ctx;
  ASSERT_TRUE(app->perform_semantic_action("mail.add-account", SemanticAction::Activate, "", ctx));
  loop.run_frame(zarn_ui::Clock::now());
  loop.finish_frame();
  ASSERT_TRUE(app->setup_open());
  fill(loop, "wrong password");
  ASSERT_TRUE(loop.perform_semantic_action("mail.setup:save", SemanticAction::Activate, "",
                                           zarn_ui::Clock::now()));
  // The wait ends when verification stops rather than when the sheet closes, since a failure keeps
  // the sheet open.
  ASSERT_TRUE(run_until(loop, [&] { return !app->setup().verification_pending(); }));
  EXPECT_TRUE(app->setup_open());
  EXPECT_EQ(app->setup().message(),
            "IMAP login failed: authentication failed — check the username and password");
  // A failed verification leaves nothing saved in the account files.
  EXPECT_TRUE(mail::load_accounts(dir_ / "config" / "zarn").entries.empty());
}
