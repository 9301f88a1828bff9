// The whole Inbox of a real Dovecot in the live window: after the start's
// refresh the background sync brings every older message into the list, the
// oldest is reached and opening it shows its body read from the store; the
// next start lists the whole folder from the store before any answer.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app_fixture.h"
#include "dovecot_server.h"
#include "model/accounts/accounts.h"
#include "model/record/stable_id.h"
#include "net/tls/tls.h"
#include "persist/persist.h"
#include "support/fake_text.h"
#include "ui/shell/mail_app.h"
#include "zarn_ui/frame_loop.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMessages = 2000;

std::string body_of(int n, std::size_t size = 1200) {
  std::string body = "First line of message " + std::to_string(n) + "\r\n";
  while (body.size() < size) body += "Words that carry the body past what the list keeps.\r\n";
  return body + "End of message " + std::to_string(n) + "\r\n";
}

class WholeFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = testsupport::DovecotServer::start();
    ASSERT_TRUE(s) << s.error();
    server = std::move(*s);
    config = fs::temp_directory_path() / ("mail-whole-folder-" + std::to_string(::getpid()));
    fs::remove_all(config);
    fs::create_directories(config / "zarn");
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (config / "data").c_str(), 1);
    ::setenv(mail::tls::extra_ca_env, server->ca_file().c_str(), 1);
    mail::AccountSettings a;
    a.display_name = "Bob";
    a.email = "bob@example.com";
    a.imap_host = "127.0.0.1";
    a.imap_port = server->port();
    a.smtp_host = "127.0.0.1";
    a.smtp_port = 465;
    a.username = server->user();
    a.password = server->password();
    ASSERT_TRUE(mail::save_accounts({mail::new_account(a)}, 0, config / "zarn"));
  }
  void TearDown() override {
    ::unsetenv(mail::tls::extra_ca_env);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(config);
  }

  // Written into the maildir before Dovecot indexed it, message n received
  // n minutes after the first, so message 1 is the oldest; its body is
  // `first_size` bytes long.
  void fill_inbox(int count, std::size_t first_size = 1200) {
    const auto first = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    for (int n = 1; n <= count; ++n) {
      const auto file = server->deliver(
          std::to_string(n) + ".zarn.test",
          "From: Alice <alice@example.com>\r\nTo: bob@example.com\r\nSubject: Message " +
              std::to_string(n) + "\r\nMessage-ID: <m" + std::to_string(n) +
              "@example.com>\r\n\r\n" + body_of(n, n == 1 ? first_size : 1200));
      ASSERT_TRUE(file);
      fs::last_write_time(*file, first + std::chrono::minutes(n));
    }
  }

  static mail::Uuid id_of(int n) {
    return mail::account_message_id("bob@example.com", "m" + std::to_string(n) + "@example.com");
  }

  std::unique_ptr<testsupport::DovecotServer> server;
  fs::path config;
};

TEST_F(WholeFolder, TheListReachesTheOldestMessageAndOpeningItShowsItsBody) {
  fill_inbox(kMessages);
  {
    auto app = mail::MailApp::create();
    ASSERT_TRUE(app->has_engine());
    persist::Document replicated("whole-folder");
    testing_support::FakeText text;
    zarn_ui::FrameLoop loop(*app, text, &replicated);
    loop.resize({1280, 800});
    const mail::MailView& view = app->view()->peek();
    ASSERT_TRUE(app_test::run_until(
        loop, [&] { return view.document.count_in_folder(mail::FolderRole::Inbox) == kMessages; },
        std::chrono::seconds(120)))
        << view.document.count_in_folder(mail::FolderRole::Inbox) << " of " << kMessages;
    EXPECT_EQ(view.folder_counts().unread[static_cast<std::size_t>(mail::FolderRole::Inbox)],
              static_cast<std::size_t>(kMessages));

    // The bottom of the list is the oldest message.
    ASSERT_EQ(view.visible_rows().size(), static_cast<std::size_t>(kMessages));
    const mail::Uuid oldest = id_of(1);
    EXPECT_EQ(view.visible_rows().back().message_id, oldest);
    const mail::MessageRecord* listed = view.document.get(oldest);
    ASSERT_NE(listed, nullptr);
    EXPECT_FALSE(listed->body_held) << "the list holds only what it shows";
    EXPECT_EQ(listed->text.find("End of message 1"), std::string::npos);

    ASSERT_TRUE(app->view()->borrow()->open_message(oldest));
    // NB: its body is read from the store, or fetched first when the sync
    // has listed it but not filled its body in yet.
    ASSERT_TRUE(app_test::run_until(loop, [&] {
      const mail::MessageRecord* m = view.document.get(oldest);
      return m != nullptr && m->body_held && m->text.find("End of message 1") != std::string::npos;
    }));
    EXPECT_NE(view.document.get(oldest)->text.find("End of message 1"), std::string::npos);
    EXPECT_EQ(view.selected, oldest);
    ASSERT_TRUE(app_test::run_until(loop, [&] { return !app->busy(); }));
  }

  // The next start lists the newest from the store at its first frame and
  // the whole folder soon after, before the server could have sent it all.
  auto again = mail::MailApp::create();
  persist::Document replicated("whole-folder-again");
  testing_support::FakeText text;
  zarn_ui::FrameLoop loop(*again, text, &replicated);
  loop.resize({1280, 800});
  loop.run_frame(zarn_ui::Clock::now());
  loop.finish_frame();
  const mail::MailView& view = again->view()->peek();
  EXPECT_GE(view.document.count_in_folder(mail::FolderRole::Inbox), 50u);
  ASSERT_TRUE(app_test::run_until(loop, [&] {
    return view.document.count_in_folder(mail::FolderRole::Inbox) == kMessages;
  }));
  EXPECT_EQ(view.visible_rows().back().message_id, id_of(1));
}

// The background sync lists the older messages first and fetches their
// bodies after: every row of the list gets its preview then, without a new
// start; and one opened as soon as it is listed shows its body.
TEST_F(WholeFolder, PreviewsOfListedMessagesArriveWithTheirBodies) {
  constexpr int count = 600;
  fill_inbox(count);
  auto app = mail::MailApp::create();
  ASSERT_TRUE(app->has_engine());
  persist::Document replicated("whole-folder-previews");
  testing_support::FakeText text;
  zarn_ui::FrameLoop loop(*app, text, &replicated);
  loop.resize({1280, 800});
  const mail::MailView& view = app->view()->peek();
  ASSERT_TRUE(app_test::run_until(
      loop, [&] { return view.document.get(id_of(1)) != nullptr; }, std::chrono::seconds(60)));
  ASSERT_TRUE(app->view()->borrow()->open_message(id_of(1)));
  ASSERT_TRUE(app_test::run_until(loop, [&] {
    const mail::MessageRecord* m = view.document.get(id_of(1));
    return m != nullptr && m->text.find("End of message 1") != std::string::npos;
  })) << view.status.value_or("no status");

  const auto previews = [&] {
    int with = 0;
    for (int n = 1; n <= count; ++n) {
      const mail::MessageRecord* m = view.document.get(id_of(n));
      if (m != nullptr && m->text.starts_with("First line of message " + std::to_string(n))) ++with;
    }
    return with;
  };
  ASSERT_TRUE(app_test::run_until(loop, [&] { return previews() == count; },
                                  std::chrono::seconds(60)))
      << previews() << " of " << count << " have their preview";
  const mail::MessageRecord* listed = view.document.get(id_of(2));
  ASSERT_NE(listed, nullptr);
  EXPECT_FALSE(listed->body_held) << "the list holds only what it shows";
}

// A message over the size the sync keeps is stored cut; opening it shows
// what the store has at once and the whole message once the server sent it.
TEST_F(WholeFolder, AMessageStoredInPartIsFetchedWholeWhenOpened) {
  constexpr int count = 60;  // the oldest is left to the background sync
  fill_inbox(count, 400 * 1024);
  auto app = mail::MailApp::create();
  ASSERT_TRUE(app->has_engine());
  persist::Document replicated("whole-message");
  testing_support::FakeText text;
  zarn_ui::FrameLoop loop(*app, text, &replicated);
  loop.resize({1280, 800});
  const mail::MailView& view = app->view()->peek();
  ASSERT_TRUE(app_test::run_until(
      loop, [&] { return view.document.count_in_folder(mail::FolderRole::Inbox) == count; },
      std::chrono::seconds(60)));
  ASSERT_TRUE(app_test::run_until(loop, [&] { return !app->busy(); }));
  const mail::Uuid big = id_of(1);
  ASSERT_TRUE(app->view()->borrow()->open_message(big));
  ASSERT_TRUE(app_test::run_until(loop, [&] {
    const mail::MessageRecord* m = view.document.get(big);
    return m != nullptr && m->text.find("End of message 1") != std::string::npos;
  })) << "the reader shows " << view.document.get(big)->text.size() << " bytes of the text; "
     << view.status.value_or("no status");
  EXPECT_GT(view.document.get(big)->text.size(), 390u * 1024);
  EXPECT_NE(view.status.value_or(""), mail::fetching_whole_text);
}

}  // namespace
