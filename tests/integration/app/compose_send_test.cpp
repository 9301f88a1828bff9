// Writing and sending mail in the window, offscreen with synthetic events,
// against a real SMTP server on 127.0.0.1 (and Dovecot for the account):
// "c", recipients, subject, a bold line, a file through the picker, Send.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/mail_app.h"
#include "app_fixture.h"
#include "persist/persist.h"
#include "state/accounts.h"
#include "support/fake_text.h"
#include "zarn_ui/pick_standin.h"

namespace {

using app_test::kPassword;
using app_test::kUser;
using zarn_ui::Key;

class ComposeSend : public app_test::MailServers {
 protected:
  void SetUp() override {
    MailServers::SetUp();
    if (HasFatalFailure()) return;
    mail::AccountSettings a;
    a.display_name = "Alice Example";
    a.email = kUser;
    a.imap_host = "localhost";
    a.imap_port = imap_->port();
    a.smtp_host = "localhost";
    a.smtp_port = smtp_->starttls_port();
    a.smtp_tls = false;  // STARTTLS on the submission port
    a.username = kUser;
    a.password = kPassword;
    ASSERT_TRUE(mail::save_accounts({mail::new_account(a)}, 0, dir_ / "config" / "zarn"));
    attachment_ = dir_ / "notes.txt";
    std::ofstream(attachment_) << "Agenda: ship it.\n";
    picker_ = std::make_shared<zarn_ui::StandInPicker>();
    picker_->answer_with_path(attachment_);
    zarn_ui::install_file_picker(picker_);
  }
  void TearDown() override {
    zarn_ui::install_file_picker(nullptr);
    MailServers::TearDown();
  }

  static void type(zarn_ui::FrameLoop& loop, const std::string& text) {
    loop.dispatch(zarn_ui::TextEvent{text});
  }
  static void key(zarn_ui::FrameLoop& loop, Key k, zarn_ui::Modifiers mods = {},
                  std::string text = {}) {
    zarn_ui::KeyPress press;
    press.key = k;
    press.mods = mods;
    press.text = std::move(text);
    loop.dispatch(press);
  }

  // "c", the recipient, Tab, the subject, Tab, a bold line, then the file.
  void write(zarn_ui::FrameLoop& loop, mail::MailApp& app) {
    type(loop, "c");
    ASSERT_TRUE(app.composer_open());
    type(loop, "bob@example.org");
    key(loop, Key::Tab);
    type(loop, "Agenda for Friday");
    key(loop, Key::Tab);
    key(loop, Key::Character, {.ctrl = true}, "b");
    type(loop, "Bring the notes");
    ASSERT_TRUE(loop.perform_semantic_action(
        "mail.compose:attach", zarn_ui::SemanticAction::Activate, "", zarn_ui::Clock::now()));
    ASSERT_TRUE(run_until(loop, [&] { return app.composer().attachments().size() == 1; }))
        << app.view()->peek().status.value_or("(no status)");
  }

  std::filesystem::path attachment_;
  std::shared_ptr<zarn_ui::StandInPicker> picker_;
};

}  // namespace

TEST_F(ComposeSend, TheServerReceivesTheMessageAndSentKeepsTheCopy) {
  auto app = mail::MailApp::create();
  persist::Document replicated("compose");
  testing_support::FakeText text;
  zarn_ui::FrameLoop loop(*app, text, &replicated);
  loop.resize({1280, 800});
  ASSERT_TRUE(run_until(loop, [&] { return app->view()->peek().startup_done && !app->busy(); }));

  write(loop, *app);
  ASSERT_TRUE(loop.perform_semantic_action("mail.compose:send", zarn_ui::SemanticAction::Activate,
                                           "", zarn_ui::Clock::now()));
  const mail::MailView& view = app->view()->peek();
  ASSERT_TRUE(run_until(loop, [&] {
    return view.status && view.status->starts_with("Delivered (");
  })) << view.status.value_or("(no status)");
  EXPECT_FALSE(app->composer_open());

  const auto received = smtp_->messages();
  ASSERT_EQ(received.size(), 1u);
  const std::string& data = received[0].data;
  EXPECT_NE(data.find("multipart/mixed"), std::string::npos);
  EXPECT_NE(data.find("text/plain"), std::string::npos);
  EXPECT_NE(data.find("text/html"), std::string::npos);
  EXPECT_NE(data.find("<p><b>Bring the notes</b></p>"), std::string::npos) << data;
  EXPECT_NE(data.find("notes.txt"), std::string::npos);
  EXPECT_NE(data.find("Subject: Agenda for Friday"), std::string::npos);
  ASSERT_EQ(received[0].rcpt_tos, std::vector<std::string>{"bob@example.org"});

  const auto sent = view.document.messages_in_folder(mail::FolderRole::Sent);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]->subject, "Agenda for Friday");
}

TEST_F(ComposeSend, OfflineTheComposerStaysOpenAndSaysWhy) {
  mail::StartupData data;
  data.accounts = mail::load_accounts(dir_ / "config" / "zarn");
  data.storage = mail::StorageLocation::directory(dir_ / "config" / "zarn");
  data.engine.emplace(mail::start_with(std::make_unique<mail::OfflineBackend>()));
  mail::MailApp app(std::move(data));
  persist::Document replicated("compose-offline");
  testing_support::FakeText text;
  zarn_ui::FrameLoop loop(app, text, &replicated);
  loop.resize({1280, 800});
  ASSERT_TRUE(run_until(loop, [&] { return app.view()->peek().startup_done && !app.busy(); }));

  write(loop, app);
  ASSERT_TRUE(loop.perform_semantic_action("mail.compose:send", zarn_ui::SemanticAction::Activate,
                                           "", zarn_ui::Clock::now()));
  const mail::MailView& view = app.view()->peek();
  ASSERT_TRUE(run_until(loop, [&] { return !app.busy(); }));
  EXPECT_TRUE(app.composer_open());
  ASSERT_TRUE(view.status);
  EXPECT_TRUE(view.status->starts_with("send: SMTP is offline")) << *view.status;
  EXPECT_TRUE(smtp_->messages().empty());
}
