// Writing and sending mail in the window, offscreen with synthetic events,
// against a real SMTP server on 127.0.0.1 (and Dovecot for the account):
// "c", recipients, subject, a bold line, a file through the picker, Send;
// "r" on a fetched message, a line typed, Send, and the reply read back.

#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "app_fixture.h"
#include "model/accounts/accounts.h"
#include "model/conversations/list_model.h"
#include "model/document/replicated.h"
#include "persist/persist.h"
#include "support/fake_text.h"
#include "ui/shell/mail_app.h"
#include "zarn_ui/pick_standin.h"

namespace {

using app_test::kPassword;
using app_test::kUser;
using zarn_ui::Key;

class ComposeSend : public app_test::MailServers {
 protected:
  void SetUp() override {
    MailServers::SetUp();
    // A failed ASSERT in the base SetUp leaves imap_ and smtp_ null; returning here keeps the port
    // lookups below from dereferencing them.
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
    // The account is written under the XDG_CONFIG_HOME that the base SetUp pointed at dir_/config,
    // which is where MailApp::create() and load_accounts() in the tests below look.
    ASSERT_TRUE(mail::save_accounts({mail::new_account(a)}, 0, dir_ / "config" / "zarn"));
    attachment_ = dir_ / "notes.txt";
    std::ofstream(attachment_) << "Agenda: ship it.\n";
    // The picker is installed process-wide before any app exists, and the fixture keeps its own
    // shared_ptr so the file can be checked against later; TearDown uninstalls it before the base
    // TearDown deletes dir_ and the file with it.
    picker_ = std::make_shared<zarn_ui::StandInPicker>();
    picker_->answer_with_path(attachment_);
    zarn_ui::install_file_picker(picker_);
  }
  void TearDown() override {
    zarn_ui::install_file_picker(nullptr);
    MailServers::TearDown();
  }

  // Sends text as a TextEvent, not as key presses, so a single "c" or "r" reaches the app as a
  // typed character, which is how the shortcuts below open a composer.
  static void type(zarn_ui::FrameLoop& loop, const std::string& text) {
    loop.dispatch(zarn_ui::TextEvent{text});
  }
  // `text` matters only for Key::Character: Ctrl with "b" is the press that makes the body bold,
  // which the first test checks as <b> in the sent HTML.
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
    // The composer has to be open right after the "c" event is dispatched; without it the address
    // typed next would go to the mail list instead.
    ASSERT_TRUE(app.composer_open());
    type(loop, "bob@example.org");
    key(loop, Key::Tab);
    type(loop, "Agenda for Friday");
    key(loop, Key::Tab);
    key(loop, Key::Character, {.ctrl = true}, "b");
    type(loop, "Bring the notes");
    // Attaching goes through the accessible action and the installed picker; the file arrives over
    // later frames, so the loop runs until exactly one attachment is listed, and on timeout prints
    // the app's status.
    ASSERT_TRUE(loop.perform_semantic_action(
        "mail.compose:attach", zarn_ui::SemanticAction::Activate, "", zarn_ui::Clock::now()));
    ASSERT_TRUE(run_until(loop, [&] { return app.composer().attachments().size() == 1; }))
        << app.view()->peek().status.value_or("(no status)");
  }

  // What Python's email package (policy.default) reads from message bytes.
  nlohmann::json read_back(const std::string& bytes) {
    const std::filesystem::path file = dir_ / "received.eml";
    std::ofstream(file, std::ios::binary) << bytes;
    // ZARN_SOURCE_DIR is a string literal joined at compile time with the literals beside it; the
    // single quotes keep a temp path with spaces in one shell argument.
    const std::string cmd = "/usr/bin/python3 '" ZARN_SOURCE_DIR
                            "/tests/support/read_message.py' '" +
                            file.string() + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // EXPECT rather than ASSERT, since ASSERT_* only works in functions returning void.
    EXPECT_EQ(::pclose(p), 0) << out;
    // Parsing without exceptions yields a discarded value on bad output, so callers check
    // is_object() before reading fields.
    return nlohmann::json::parse(out, nullptr, false);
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
    // Only the "Delivered (" prefix is checked; the rest of the status varies between runs.
    return view.status && view.status->starts_with("Delivered (");
  })) << view.status.value_or("(no status)");
  EXPECT_FALSE(app->composer_open());

  const auto received = smtp_->messages();
  ASSERT_EQ(received.size(), 1u);
  const std::string& data = received[0].data;
  // multipart/mixed appears because of the attachment, wrapping both a plain and an HTML body.
  EXPECT_NE(data.find("multipart/mixed"), std::string::npos);
  EXPECT_NE(data.find("text/plain"), std::string::npos);
  EXPECT_NE(data.find("text/html"), std::string::npos);
  EXPECT_NE(data.find("<p><b>Bring the notes</b></p>"), std::string::npos) << data;
  EXPECT_NE(data.find("notes.txt"), std::string::npos);
  EXPECT_NE(data.find("Subject: Agenda for Friday"), std::string::npos);
  ASSERT_EQ(received[0].rcpt_tos, std::vector<std::string>{"bob@example.org"});

  // The Sent copy is read from the local document, not from the server.
  const auto sent = view.document.messages_in_folder(mail::FolderRole::Sent);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]->subject, "Agenda for Friday");
}

TEST_F(ComposeSend, OfflineTheComposerStaysOpenAndSaysWhy) {
  mail::StartupData data;
  data.accounts = mail::load_accounts(dir_ / "config" / "zarn");
  data.storage = mail::StorageLocation::directory(dir_ / "config" / "zarn");
  // StartupData is built by hand so the engine runs on OfflineBackend while the account still
  // comes from the saved configuration.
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
  // No "Delivered" status will ever come, so the loop only waits for the send attempt to finish.
  ASSERT_TRUE(run_until(loop, [&] { return !app.busy(); }));
  EXPECT_TRUE(app.composer_open());
  ASSERT_TRUE(view.status);
  EXPECT_TRUE(view.status->starts_with("send: SMTP is offline")) << *view.status;
  EXPECT_TRUE(smtp_->messages().empty());
}

// w1 is delivered before the app starts, so the first sync fetches exactly that one message, and
// it is selected before "r" is typed.
TEST_F(ComposeSend, AReplyThreadsOnTheWireAndInMailsOwnList) {
  // w1 answers w0, which Mail never fetched.
  app_test::deliver(*imap_, 1, "Plan ",
                    "In-Reply-To: <w0@example.org>\r\nReferences: <w0@example.org>\r\n");
  auto app = mail::MailApp::create();
  persist::Document replicated("compose-reply");
  testing_support::FakeText text;
  zarn_ui::FrameLoop loop(*app, text, &replicated);
  loop.resize({1280, 800});
  const mail::MailView& view = app->view()->peek();
  ASSERT_TRUE(run_until(loop, [&] { return view.document.len() == 1 && !app->busy(); }))
      << view.status.value_or("(no status)");
  const mail::MessageRecord original = *view.document.begin();
  ASSERT_EQ(view.selected, original.id);

  type(loop, "r");
  ASSERT_TRUE(app->composer_open());
  type(loop, "Wednesday works for me.");
  ASSERT_TRUE(loop.perform_semantic_action("mail.compose:send", zarn_ui::SemanticAction::Activate,
                                           "", zarn_ui::Clock::now()));
  ASSERT_TRUE(run_until(loop, [&] {
    return view.status && view.status->starts_with("Delivered (");
  })) << view.status.value_or("(no status)");

  // The message the server received, as a reader's email library sees it.
  const auto received = smtp_->messages();
  ASSERT_EQ(received.size(), 1u);
  const nlohmann::json r = read_back(received[0].data);
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r["subject"], "Re: Plan 1");
  EXPECT_EQ(r["headers"]["In-Reply-To"], "<w1@example.org>");
  // References are the original's References with its own Message-ID added after them: w0, then
  // w1.
  EXPECT_EQ(r["headers"]["References"], "<w0@example.org> <w1@example.org>");
  const std::string message_id = r["headers"]["Message-ID"];
  EXPECT_TRUE(std::regex_match(message_id, std::regex(R"(<[^@<>\s]+@example\.org>)")))
      << message_id;
  // What was typed stands above the quote.
  ASSERT_EQ(r["tree"]["content_type"], "multipart/alternative");
  const std::string plain = r["tree"]["parts"][0]["text"];
  EXPECT_TRUE(plain.starts_with("Wednesday works for me.\r\n")) << plain;
  EXPECT_NE(plain.find("> Hello 1"), std::string::npos) << plain;

  // The copy in Sent is that message, in the original's thread.
  auto sent = view.document.messages_in_folder(mail::FolderRole::Sent);
  ASSERT_EQ(sent.size(), 1u);
  const mail::MessageRecord copy = *sent[0];
  // The store keeps Message-IDs without angle brackets; the wire form has them.
  EXPECT_EQ("<" + copy.message_id.value_or("") + ">", message_id);
  EXPECT_EQ(copy.in_reply_to, "w1@example.org");
  const auto sent_list = mail::conversations_in_folder(view.document, mail::FolderRole::Sent);
  ASSERT_EQ(sent_list.size(), 1u);
  EXPECT_EQ(sent_list[0].key, "w1@example.org");

  // The send put the message in the server's Sent too: a fetch of Sent finds
  // the local copy by its Message-ID instead of adding a second.
  app->view()->borrow()->select_folder(mail::FolderRole::Sent);
  zarn_ui::KeyPress f5;
  f5.key = Key::F5;
  loop.dispatch(f5);
  ASSERT_TRUE(run_until(loop, [&] { return !app->busy(); }));
  EXPECT_EQ(view.status, "Synced 1 messages");
  sent = view.document.messages_in_folder(mail::FolderRole::Sent);
  ASSERT_EQ(sent.size(), 1u);
  // The same id shows the fetched server copy was matched to the local one, not stored twice.
  EXPECT_EQ(sent[0]->id, copy.id);
  EXPECT_EQ(sent[0]->references, (std::vector<std::string>{"w0@example.org", "w1@example.org"}));

  // Where the reply and its original share a folder, they are one conversation.
  app->view()->borrow()->document.update_folder(copy.id, mail::FolderRole::Inbox);
  const auto inbox = mail::conversations_in_folder(view.document, mail::FolderRole::Inbox);
  ASSERT_EQ(inbox.size(), 1u);
  // (Both arrived within the same minute: their order is the ids'.)
  const std::set<mail::Uuid> members(inbox[0].message_ids.begin(), inbox[0].message_ids.end());
  EXPECT_EQ(members, (std::set<mail::Uuid>{original.id, copy.id}));
}

TEST_F(ComposeSend, ClosingAComposerWithTextKeepsItInDrafts) {
  auto app = mail::MailApp::create();
  persist::Document replicated("compose-close");
  testing_support::FakeText text;
  zarn_ui::FrameLoop loop(*app, text, &replicated);
  loop.resize({1280, 800});
  const mail::MailView& view = app->view()->peek();
  ASSERT_TRUE(run_until(loop, [&] { return view.startup_done && !app->busy(); }));

  // The same open, type and close steps run once per way of closing, and SCOPED_TRACE names the
  // way in any failure.
  const struct {
    const char* name;
    std::function<void()> close;
  } ways[] = {
      {"Escape", [&] { key(loop, Key::Escape); }},
      {"accessible close",
       [&] {
         ASSERT_TRUE(loop.perform_semantic_action(
             "mail.compose:close", zarn_ui::SemanticAction::Activate, "", zarn_ui::Clock::now()));
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    // Clearing the status first means the check below sees only what this close wrote.
    app->view()->borrow()->status.reset();
    type(loop, "c");
    ASSERT_TRUE(app->composer_open());
    type(loop, "bob@example.org");
    key(loop, Key::Tab);
    type(loop, std::string("Notes via ") + way.name);
    way.close();
    ASSERT_TRUE(run_until(loop, [&] { return !app->composer_open(); }));
    EXPECT_EQ(view.status, "Draft saved to Drafts.");
    // The Drafts folder shows it (from the replicated document's draft).
    ASSERT_TRUE(run_until(loop, [&] {
      for (const auto* m : view.document.messages_in_folder(mail::FolderRole::Drafts)) {
        if (m->subject == std::string("Notes via ") + way.name) return true;
      }
      return false;
    }));
    // The replicated document keeps one draft, so the second pass replaces the first; the discard
    // check relies on it holding "accessible close".
    EXPECT_EQ(mail::load_draft(replicated).subject, std::string("Notes via ") + way.name);
  }
  // Discard throws the text away: the stored draft stays as it was.
  app->view()->borrow()->status.reset();
  type(loop, "c");
  type(loop, "carol@example.org");
  key(loop, Key::Tab);
  type(loop, "Never mind");
  ASSERT_TRUE(loop.perform_semantic_action(
      "mail.compose:discard", zarn_ui::SemanticAction::Activate, "", zarn_ui::Clock::now()));
  ASSERT_TRUE(run_until(loop, [&] { return !app->composer_open(); }));
  // Discard leaves the last saved draft untouched and, as the final check shows, sets no status.
  EXPECT_EQ(mail::load_draft(replicated).subject, "Notes via accessible close");
  for (const auto* m : view.document.messages_in_folder(mail::FolderRole::Drafts)) {
    EXPECT_NE(m->subject, "Never mind");
  }
  EXPECT_FALSE(view.status);
}
