// Two accounts of two users on one Dovecot and one SMTP server: each Inbox
// shows its own mail, changes reach the owning account's mailbox, and replies
// go out with the owning account's address and credentials. Driven through
// the window's accessibility actions, frame by frame, without a display.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app_fixture.h"
#include "model/accounts/accounts.h"
#include "persist/persist.h"
#include "support/fake_text.h"
#include "ui/shell/mail_app.h"

namespace {

namespace fs = std::filesystem;
using zarn_ui::SemanticAction;

// Bob's address and password differ from Alice's, so a send signed in with the wrong account's
// credentials would not pass.
const std::string kAlice = app_test::kUser;
const std::string kBob = "bob@example.org";
const std::string kBobPassword = "a different secret";

// Puts a message into `user`'s Inbox on disk, owned like Dovecot's folders.
void deliver_to(const testsupport::DovecotServer& server, const std::string& user,
                const std::string& message_id, const std::string& subject) {
  // The file name includes the user, so the same message_id delivered to both users gives two
  // distinct files; the last argument sets the owner.
  ASSERT_TRUE(server.deliver(message_id + "." + user + ".zarn.test",
                             "From: Grace <grace@example.org>\r\nTo: " + user + "\r\nSubject: " +
                                 subject + "\r\nMessage-ID: <" + message_id +
                                 "@example.org>\r\nDate: Tue, 02 Jan 2024 10:00:00 +0000\r\n\r\n"
                                 "Hello " + user + "\r\n",
                             user));
}

// What the server keeps of one user: for each subject, the folder (maildir
// sub-folder, "" for the Inbox) and the flags letters of its file name.
std::map<std::string, std::pair<std::string, std::string>> on_server(
    const testsupport::DovecotServer& server, const std::string& user) {
  // When two files in one mailbox share a subject, the later one seen in the unordered directory
  // walk wins.
  std::map<std::string, std::pair<std::string, std::string>> out;
  const fs::path home = fs::path(server.dir()) / "mail" / user.substr(0, user.find('@'));
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    if (!entry.is_regular_file()) continue;
    const fs::path dir = entry.path().parent_path();
    // Only files directly in a maildir's cur or new count; tmp and everything else is skipped.
    if (dir.filename() != "cur" && dir.filename() != "new") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string body = text.str();
    const auto s = body.find("Subject: ");
    if (s == std::string::npos) continue;
    // For "Subject: For Bob\r\n" at s, the text starts at s + 9 and runs 7 characters to the '\r';
    // with no '\r', the length overflows to a huge value and substr takes the rest.
    const std::string subject = body.substr(s + 9, body.find('\r', s) - s - 9);
    // A cur or new directory directly under home is the Inbox (""); otherwise the parent's name,
    // such as ".Archive", is the folder.
    std::string folder = dir.parent_path() == home ? "" : dir.parent_path().filename().string();
    const std::string name = entry.path().filename().string();
    const auto info = name.find(":2,");
    // The flags are the letters after ":2,", so "x:2,FS" gives "FS"; no ":2," gives none.
    out[subject] = {folder, info == std::string::npos ? "" : name.substr(info + 3)};
  }
  return out;
}

class TwoAccounts : public app_test::MailServers {
 protected:
  // The base SetUp is not called; this one starts servers with both users and sets imap_, smtp_,
  // dir_ and the environment itself.
  void SetUp() override {
    // Both users on both servers.
    auto servers = testsupport::start_mail_servers(
        {.user = kAlice, .password = app_test::kPassword, .more_users = {{kBob, kBobPassword}}});
    ASSERT_TRUE(servers) << servers.error();
    servers_ = std::move(*servers);
    imap_ = servers_->imap.get();
    smtp_ = servers_->smtp.get();
    // Per-process directory, cleared first so an earlier run's files cannot leak in.
    dir_ = fs::temp_directory_path() / ("mail-two-accounts-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config");
    ::setenv(mail::tls::extra_ca_env, servers_->trust_file.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);

    std::vector<mail::MailAccount> accounts;
    for (const auto& [email, password, name] : {std::tuple{kAlice, app_test::kPassword, "Alice"},
                                                std::tuple{kBob, kBobPassword, "Bob"}}) {
      mail::AccountSettings a;
      a.display_name = name;
      a.email = email;
      a.imap_host = "localhost";
      a.imap_port = imap_->port();
      a.smtp_host = "localhost";
      a.smtp_port = smtp_->starttls_port();
      a.smtp_tls = false;
      a.username = email;
      a.password = password;
      accounts.push_back(mail::new_account(a));
    }
    // Alice's account is saved first, and the test expects its Inbox to be the first one shown.
    ASSERT_TRUE(mail::save_accounts(accounts, 0, dir_ / "config" / "zarn"));

    deliver_to(*imap_, kAlice, "a1", "For Alice");
    deliver_to(*imap_, kBob, "b1", "For Bob");
    deliver_to(*imap_, kBob, "b2", "Bob again");
    // One message that reached both: the same Message-ID in each mailbox.
    deliver_to(*imap_, kAlice, "both", "For both");
    deliver_to(*imap_, kBob, "both", "For both");
  }

  // Only Inbox-role messages count, so archived, trashed and purged messages drop out of the set.
  std::set<std::string> inbox(const mail::MailApp& app) {
    std::set<std::string> out;
    for (const auto* m : app.view()->peek().document.messages_in_folder(mail::FolderRole::Inbox))
      out.insert(m->subject);
    return out;
  }
  // Searches the whole view document, so a message moved to Trash can still be found by subject.
  std::optional<mail::Uuid> find(const mail::MailApp& app, const std::string& subject) {
    for (const auto& m : app.view()->peek().document)
      if (m.subject == subject) return m.id;
    return std::nullopt;
  }
  bool act(zarn_ui::FrameLoop& loop, const std::string& node,
           SemanticAction action = SemanticAction::Activate, std::string_view value = "") {
    return loop.perform_semantic_action(node, action, value, zarn_ui::Clock::now());
  }
  // Used after each action that reaches the server, so the on-disk checks that follow see its
  // result.
  bool settle(zarn_ui::FrameLoop& loop, const mail::MailApp& app) {
    return run_until(loop, [&] { return !app.busy(); });
  }
  std::string status(const mail::MailApp& app) {
    return app.view()->peek().status.value_or("(no status)");
  }
};

}  // namespace

TEST_F(TwoAccounts, EachAccountsMailStaysItsOwnOnScreenOnTheServerAndWhenAnswered) {
  const std::set<std::string> alice_inbox{"For Alice", "For both"};
  const std::set<std::string> bob_inbox{"For Bob", "Bob again", "For both"};
  {
    auto app = mail::MailApp::create();
    persist::Document replicated("two-accounts");
    testing_support::FakeText text;
    zarn_ui::FrameLoop loop(*app, text, &replicated);
    loop.resize({1280, 800});
    ASSERT_TRUE(run_until(loop, [&] { return inbox(*app) == alice_inbox && !app->busy(); }))
        << status(*app);

    // The second account, as the sidebar's account row is activated.
    ASSERT_TRUE(act(loop, "mail.account:1"));
    ASSERT_TRUE(run_until(loop, [&] { return inbox(*app) == bob_inbox && !app->busy(); }))
        << status(*app);

    // Star the shared message and archive another, in Bob's account.
    auto both = find(*app, "For both");
    ASSERT_TRUE(both);
    // Activating the message opens it in the reader first; the reader's actions are keyed by its
    // id, and opening marks it read.
    ASSERT_TRUE(act(loop, "mail.message:" + both->to_string()));
    ASSERT_TRUE(act(loop, "mail.reader:" + both->to_string() + ":star"));
    ASSERT_TRUE(settle(loop, *app)) << status(*app);
    auto again = find(*app, "Bob again");
    ASSERT_TRUE(act(loop, "mail.message:" + again->to_string()));
    ASSERT_TRUE(act(loop, "mail.reader:" + again->to_string() + ":archive"));
    ASSERT_TRUE(settle(loop, *app)) << status(*app);
    auto bob = on_server(*imap_, kBob);
    auto alice = on_server(*imap_, kAlice);
    // The archive move shows as the message's file living under Bob's .Archive maildir.
    EXPECT_EQ(bob["Bob again"].first, ".Archive");
    EXPECT_NE(bob["For both"].second.find('F'), std::string::npos);
    EXPECT_NE(bob["For both"].second.find('S'), std::string::npos) << "opened, so read";
    // The message with the same Message-ID in Alice's mailbox must keep no flags from Bob's
    // actions.
    EXPECT_EQ(alice["For both"].second.find('F'), std::string::npos) << "Alice's copy untouched";
    EXPECT_EQ(alice["For both"].second.find('S'), std::string::npos);

    // Delete, then purge from Trash: only Bob's copy goes.
    ASSERT_TRUE(act(loop, "mail.message:" + both->to_string()));
    ASSERT_TRUE(act(loop, "mail.reader:" + both->to_string() + ":delete"));
    ASSERT_TRUE(settle(loop, *app)) << status(*app);
    // Deleting outside Trash moves the message to Trash rather than removing it.
    EXPECT_EQ(on_server(*imap_, kBob)["For both"].first, ".Trash");
    // Folder nodes carry the account index: 1 selects Bob's Trash.
    ASSERT_TRUE(act(loop, "mail.folder:1:trash"));
    ASSERT_TRUE(settle(loop, *app)) << status(*app);
    ASSERT_TRUE(act(loop, "mail.message:" + both->to_string()));
    // The same delete inside Trash removes the message from Bob's mailbox for good.
    ASSERT_TRUE(act(loop, "mail.reader:" + both->to_string() + ":delete"));
    ASSERT_TRUE(settle(loop, *app)) << status(*app);
    EXPECT_FALSE(on_server(*imap_, kBob).contains("For both"));
    EXPECT_TRUE(on_server(*imap_, kAlice).contains("For both"));

    // A reply to Bob's mail goes out from Bob, signed in as Bob.
    ASSERT_TRUE(act(loop, "mail.folder:1:inbox"));
    ASSERT_TRUE(settle(loop, *app));
    auto for_bob = find(*app, "For Bob");
    ASSERT_TRUE(act(loop, "mail.message:" + for_bob->to_string()));
    ASSERT_TRUE(act(loop, "mail.reader:" + for_bob->to_string() + ":reply"));
    ASSERT_TRUE(run_until(loop, [&] { return app->composer_open(); }));
    // The reply is sent as the composer fills it, with no edits.
    ASSERT_TRUE(act(loop, "mail.compose:send"));
    // The wait is on the status prefix, since the rest of the status after "Delivered (" is not
    // checked.
    ASSERT_TRUE(run_until(loop, [&] { return status(*app).starts_with("Delivered ("); }))
        << status(*app);

    // And one to Alice's mail from Alice.
    ASSERT_TRUE(act(loop, "mail.account:0"));
    ASSERT_TRUE(run_until(loop, [&] { return inbox(*app) == alice_inbox && !app->busy(); }))
        << status(*app);
    auto for_alice = find(*app, "For Alice");
    ASSERT_TRUE(act(loop, "mail.message:" + for_alice->to_string()));
    ASSERT_TRUE(act(loop, "mail.reader:" + for_alice->to_string() + ":reply"));
    ASSERT_TRUE(run_until(loop, [&] { return app->composer_open(); }));
    ASSERT_TRUE(act(loop, "mail.compose:send"));
    ASSERT_TRUE(run_until(loop, [&] { return status(*app).starts_with("Delivered ("); }))
        << status(*app);

    // Messages are recorded in send order: Bob's reply first, then Alice's.
    const auto received = smtp_->messages();
    ASSERT_EQ(received.size(), 2u);
    for (const auto& [message, who] :
         {std::pair{received[0], kBob}, std::pair{received[1], kAlice}}) {
      // The SMTP login, the envelope sender and the From header's address must all be the owning
      // account's.
      EXPECT_EQ(message.auth, who);
      EXPECT_EQ(message.mail_from, who);
      EXPECT_NE(message.data.find("From: "), std::string::npos);
      EXPECT_NE(message.data.find("<" + who + ">"), std::string::npos) << message.data;
    }
    // Leave Bob's account selected for the restart.
    ASSERT_TRUE(act(loop, "mail.account:1"));
    ASSERT_TRUE(settle(loop, *app));
  }
  // After a restart the selected account still shows only its own mail.
  auto app = mail::MailApp::create();
  // A fresh document for the second app, so only what MailApp restores by itself carries over.
  persist::Document replicated("two-accounts-again");
  testing_support::FakeText text;
  zarn_ui::FrameLoop loop(*app, text, &replicated);
  loop.resize({1280, 800});
  // Bob's Inbox now holds only "For Bob": "Bob again" was archived and "For both" purged.
  ASSERT_TRUE(run_until(loop, [&] {
    return inbox(*app) == std::set<std::string>{"For Bob"} && !app->busy();
  })) << status(*app);
  ASSERT_TRUE(act(loop, "mail.account:0"));
  // Alice's Inbox is unchanged, including her own copy of the shared message.
  ASSERT_TRUE(run_until(loop, [&] { return inbox(*app) == alice_inbox && !app->busy(); }))
      << status(*app);
}
