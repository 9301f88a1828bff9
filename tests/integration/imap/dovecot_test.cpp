// The engine against a real Dovecot over TLS, started per test on its own port.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "dovecot_server.h"
#include "engine/worker/engine.h"
#include "engine/worker/imap_ops.h"
#include "net/imap_session/tls_connector.h"
#include "net/tls/client_context.h"
#include "net/tls/tls.h"
#include "run_sync.h"

using namespace mail;

namespace {

// Builds a plain-text message with a fixed From, To and Date header. Only the subject, the
// Message-ID and the body "Hello <subject>" vary.
std::string message(std::string_view subject, std::string_view message_id) {
  return "From: Alice Example <alice@example.com>\r\nTo: bob@example.com\r\nSubject: " +
         std::string(subject) + "\r\nMessage-ID: <" + std::string(message_id) +
         ">\r\nDate: Tue, 02 Jan 2024 10:00:00 +0000\r\nContent-Type: text/plain; "
         "charset=utf-8\r\n\r\nHello " +
         std::string(subject) + "\r\n";
}

// A second, independent connection for putting mail on the server and
// looking at it afterwards.
class Probe {
 public:
  // Runs its own io_context and logs in at construction. It throws on a TLS or login failure,
  // because a constructor cannot use ASSERT.
  Probe(const testsupport::DovecotServer& server) {
    auto tls = tls::make_client_context();
    if (!tls) throw std::runtime_error(tls.error());
    connector_ = make_tls_connector(io_.get_executor(), *tls, EngineLimits{});
    AccountSettings a;
    a.imap_host = "127.0.0.1";
    a.imap_port = server.port();
    auto s = run_sync(io_, connect_and_log_in(
                               *connector_, a,
                               Credential{Credential::Password{server.user(), server.password()}}));
    if (!s) throw std::runtime_error(s.error().message);
    session_ = std::move(*s);
  }

  // The flags go out raw, so "(\\Seen)" reaches the server as a parenthesised list. The mailbox,
  // date and body are sent as strings.
  void append(std::string_view mailbox, std::string_view flags, std::string_view date,
              const std::string& body) {
    auto cmd = session_->commands().build(
        "APPEND", {imap::str(mailbox), imap::raw(flags), imap::str(date), imap::str(body)});
    ASSERT_TRUE(cmd);
    auto out = run_sync(io_, session_->run_ok(std::move(*cmd)));
    ASSERT_TRUE(out) << out.error();
  }

  // EXAMINE opens the mailbox read-only, so looking at flags through the probe does not change
  // them.
  void select(std::string_view mailbox) {
    auto out = run_sync(
        io_, session_->run_ok(*session_->commands().build("EXAMINE", {imap::str(mailbox)})));
    ASSERT_TRUE(out) << out.error();
  }

  // Flags of each message with this Message-ID in the examined mailbox.
  std::vector<std::vector<std::string>> flags_of(std::string_view message_id) {
    // Searches by the Message-ID header, so a moved or purged message yields an empty list, and a
    // copy in the mailbox yields one entry.
    auto search = session_->commands().uid_search_message_id(message_id);
    auto uids = run_sync(io_, session_->uid_search(std::move(*search)));
    if (!uids) throw std::runtime_error(uids.error());
    std::vector<std::vector<std::string>> out;
    for (auto uid : *uids) {
      // Each UID is fetched separately; a missing answer or an absent flag list throws instead of
      // returning a partial result.
      auto f = run_sync(io_, session_->uid_fetch(std::to_string(uid), "(FLAGS)"));
      if (!f || f->empty() || !f->front().flags) throw std::runtime_error("no flags");
      out.push_back(*f->front().flags);
    }
    return out;
  }

 private:
  // io_ is declared first because the connector and session use its executor. Members are
  // destroyed in reverse order, so the session and connector go before it.
  asio::io_context io_;
  std::unique_ptr<Connector> connector_;
  std::unique_ptr<Session> session_;
};

class DovecotTest : public ::testing::Test {
 protected:
  // Every test starts its own server on its own port and trusts that server's CA through the
  // environment.
  void SetUp() override {
    auto s = testsupport::DovecotServer::start();
    ASSERT_TRUE(s) << s.error();
    server = std::move(*s);
    setenv(tls::extra_ca_env, server->ca_file().c_str(), 1);
  }
  void TearDown() override { unsetenv(tls::extra_ca_env); }

  // An empty password stands for the server's own, so an empty password cannot be used to test a
  // refusal.
  AccountSettings account(std::string password = {}) const {
    AccountSettings a;
    a.display_name = "Bob";
    a.email = "bob@example.com";
    a.imap_host = "127.0.0.1";
    a.imap_port = server->port();
    a.username = server->user();
    a.password = password.empty() ? server->password() : password;
    return a;
  }

  // Builds the live backend with the given limits and starts it, throwing when the backend cannot
  // be made.
  EngineHandle engine(EngineLimits limits = {}) {
    auto live = make_live_backend(limits);
    if (!live) throw std::runtime_error(live.error());
    return start_with(std::move(*live));
  }

  // Runs one request and returns its answers up to Completed.
  std::vector<EngineResult> ask(EngineHandle& e, EngineRequest request) {
    // The id is read before the request is moved into submit.
    const RequestId id = request.id();
    EXPECT_TRUE(e.submit(std::move(request)));
    std::vector<EngineResult> out;
    // Answers for other ids are collected as well. The loop ends at this request's Completed, or
    // when wait gives nothing, returning whatever came so far.
    while (auto r = e.wait()) {
      out.push_back(std::move(*r));
      if (std::holds_alternative<EngineResult::Completed>(out.back().value) &&
          out.back().id() == id)
        break;
    }
    return out;
  }

  // Gives the first Failed answer as "operation: message", or an empty string when none failed.
  // The empty string is what the assertions print when the count is wrong.
  static std::string failure(const std::vector<EngineResult>& results) {
    for (const auto& r : results)
      if (auto* f = std::get_if<EngineResult::Failed>(&r.value))
        return f->operation + ": " + f->message;
    return {};
  }

  std::unique_ptr<testsupport::DovecotServer> server;
};

// Only the folder and Message-ID are set, since these are what the engine uses to find the message
// on the server.
MessageRecord record(FolderRole folder, std::string message_id) {
  MessageRecord r;
  r.folder = folder;
  r.message_id = std::move(message_id);
  return r;
}

}  // namespace

// Connect answers in a fixed order: Connected, then FoldersListed, then Completed.
TEST_F(DovecotTest, ConnectListsTheSixMailboxes) {
  auto e = engine();
  auto results = ask(e, EngineRequest::Connect{account(), new_request_id()});
  ASSERT_EQ(results.size(), 3u) << failure(results);
  EXPECT_EQ(std::get<EngineResult::Connected>(results[0].value).email, "bob@example.com");
  auto& listed = std::get<EngineResult::FoldersListed>(results[1].value);
  std::set<std::string> names(listed.folders.begin(), listed.folders.end());
  EXPECT_EQ(names, (std::set<std::string>{"INBOX", "Sent", "Drafts", "Archive", "Trash", "Junk"}));
  EXPECT_TRUE(std::holds_alternative<EngineResult::Completed>(results[2].value));
}

TEST_F(DovecotTest, RefreshReturnsTheRecordsOfAppendedMessages) {
  {
    Probe probe(*server);
    // The three messages differ in flags and in APPEND date. One date carries a +0200 offset to
    // check time-zone handling.
    probe.append("INBOX", "(\\Seen)", "02-Jan-2024 10:00:00 +0000",
                 message("First", "first@example.com"));
    probe.append("INBOX", "(\\Flagged)", "03-Jan-2024 12:30:00 +0200",
                 message("Second", "second@example.com"));
    probe.append("INBOX", "()", "04-Jan-2024 08:00:00 +0000",
                 message("Third", "third@example.com"));
  }
  auto e = engine();
  auto results = ask(e, EngineRequest::Refresh{account(), new_request_id(), FolderRole::Inbox});
  // One Refreshed answer holds all the records, followed by Completed.
  ASSERT_EQ(results.size(), 2u) << failure(results);
  auto& refreshed = std::get<EngineResult::Refreshed>(results[0].value);
  EXPECT_EQ(refreshed.folder, FolderRole::Inbox);
  ASSERT_EQ(refreshed.messages.size(), 3u);
  std::map<std::string, const MessageRecord*> by_subject;
  for (const auto& m : refreshed.messages) by_subject[m.subject] = &m;
  ASSERT_TRUE(by_subject.count("First") && by_subject.count("Second") && by_subject.count("Third"));
  EXPECT_TRUE(by_subject["First"]->read);
  EXPECT_FALSE(by_subject["First"]->starred);
  // The record's date is the APPEND date in minutes since the epoch, here 1704189600 / 60 =
  // 28403160. It is not taken from the Date header, which is the same for all three messages.
  EXPECT_EQ(by_subject["First"]->date, 1704189600 / 60);
  EXPECT_FALSE(by_subject["Second"]->read);
  EXPECT_TRUE(by_subject["Second"]->starred);
  // The +0200 offset is taken away before dividing: (1704285000 - 7200) / 60 = 28404630.
  EXPECT_EQ(by_subject["Second"]->date, (1704285000 - 7200) / 60);
  EXPECT_EQ(by_subject["Third"]->from.email, "alice@example.com");
  EXPECT_EQ(by_subject["Third"]->message_id, "third@example.com");

  // The Starred view holds only the \Flagged message, and its record carries Starred as its
  // folder.
  auto starred = ask(e, EngineRequest::Refresh{account(), new_request_id(), FolderRole::Starred});
  auto& s = std::get<EngineResult::Refreshed>(starred[0].value);
  ASSERT_EQ(s.messages.size(), 1u);
  EXPECT_EQ(s.messages[0].subject, "Second");
  EXPECT_EQ(s.messages[0].folder, FolderRole::Starred);

  // Fetching with BODY.PEEK[] left \Seen alone.
  Probe probe(*server);
  probe.select("INBOX");
  // One matching message with an empty flag list shows the refresh left it unread.
  EXPECT_EQ(probe.flags_of("third@example.com"), (std::vector<std::vector<std::string>>{{}}));
}

// 20,000 messages are written straight into the maildir, yet the refresh must return only the 50
// with the highest numbers.
TEST_F(DovecotTest, RefreshOfAMailboxOfTwentyThousandMessagesReturnsTheFiftyHighest) {
  // The answer to UID SEARCH ALL lists 20,000 UIDs on one line of 109 KiB.
  constexpr int count = 20'000;
  {
    // Written straight into the user's maildir before Dovecot has seen it,
    // owned like the folder Dovecot made for mail; it indexes them at SELECT.
    for (int n = 1; n <= count; ++n) {
      // Zero-padded, so that name order and number order agree.
      std::string name = std::to_string(n);
      // Pads to ten digits, for example 42 becomes "0000000042".
      name.insert(0, 10 - name.size(), '0');
      ASSERT_TRUE(server->deliver(name + ".zarn.test",
                                  "From: alice@example.com\r\nSubject: Message " +
                                      std::to_string(n) + "\r\nMessage-ID: <" +
                                      std::to_string(n) + "@example.com>\r\n\r\nHi\r\n"));
    }
  }
  auto e = engine();
  auto results = ask(e, EngineRequest::Refresh{account(), new_request_id(), FolderRole::Inbox});
  ASSERT_EQ(results.size(), 2u) << failure(results);
  auto& messages = std::get<EngineResult::Refreshed>(results[0].value).messages;
  std::set<std::string> subjects, expected;
  for (const auto& m : messages) subjects.insert(m.subject);
  // The expected subjects run from Message 19951 to Message 20000.
  for (int n = count; n > count - 50; --n) expected.insert("Message " + std::to_string(n));
  EXPECT_EQ(messages.size(), 50u);
  EXPECT_EQ(subjects, expected);
}

TEST_F(DovecotTest, FlagsMovesAndPurgesReachTheServer) {
  {
    Probe probe(*server);
    probe.append("INBOX", "()", "02-Jan-2024 10:00:00 +0000", message("Keep", "keep@example.com"));
    probe.append("INBOX", "(\\Flagged)", "02-Jan-2024 10:00:00 +0000",
                 message("Subject", "m@example.com"));
  }
  auto e = engine();
  MessageRecord m = record(FolderRole::Inbox, "m@example.com");
  m.read = true;
  m.starred = false;
  // read true and starred false turn into \Seen set and \Flagged cleared, so afterwards the
  // message's only flag is \Seen.
  auto flagged = ask(e, EngineRequest::SyncFlags{account(), m, new_request_id()});
  ASSERT_EQ(flagged.size(), 1u) << failure(flagged);  // only Completed
  {
    Probe probe(*server);
    probe.select("INBOX");
    EXPECT_EQ(probe.flags_of("m@example.com"), (std::vector<std::vector<std::string>>{{"\\Seen"}}));
  }

  // After the move the message is gone from INBOX and has one copy in Archive, while the other
  // INBOX message stays.
  auto moved = ask(e, EngineRequest::Move{account(), m, FolderRole::Archive, new_request_id()});
  ASSERT_EQ(moved.size(), 1u) << failure(moved);
  {
    Probe probe(*server);
    probe.select("INBOX");
    EXPECT_TRUE(probe.flags_of("m@example.com").empty());
    EXPECT_EQ(probe.flags_of("keep@example.com").size(), 1u);
    probe.select("Archive");
    EXPECT_EQ(probe.flags_of("m@example.com").size(), 1u);
  }

  // The record must name the folder the message is in now, since that is where the engine looks
  // for it.
  m.folder = FolderRole::Archive;
  ASSERT_EQ(ask(e, EngineRequest::Move{account(), m, FolderRole::Trash, new_request_id()}).size(),
            1u);
  {
    // Another message in Trash already marked \Deleted must survive the purge.
    Probe probe(*server);
    probe.append("Trash", "(\\Deleted)", "02-Jan-2024 10:00:00 +0000",
                 message("Bystander", "other@example.com"));
  }
  m.folder = FolderRole::Trash;
  // Only this message may go. The bystander, already marked \Deleted, must still be in Trash
  // afterwards.
  auto purged = ask(e, EngineRequest::Purge{account(), m, new_request_id()});
  ASSERT_EQ(purged.size(), 1u) << failure(purged);
  {
    Probe probe(*server);
    probe.select("Trash");
    EXPECT_TRUE(probe.flags_of("m@example.com").empty());
    EXPECT_EQ(probe.flags_of("other@example.com").size(), 1u);
  }

  // A second purge finds nothing and reports the message as not found.
  auto again = ask(e, EngineRequest::Purge{account(), m, new_request_id()});
  EXPECT_EQ(failure(again), "purge: message not found on the server");
}

TEST_F(DovecotTest, ConnectionFailuresReadAsTheirSentences) {
  // Short limits keep the silent-server case below quick; that case must end in a timeout.
  auto e = engine(EngineLimits{std::chrono::milliseconds(3000), std::chrono::milliseconds(1000)});
  EXPECT_EQ(failure(ask(e, EngineRequest::Connect{account("wrong password"), new_request_id()})),
            "connect: authentication failed — check the username and password");

  AccountSettings closed = account();
  // A port with nothing listening gives a refused connection and its own sentence.
  closed.imap_port = testsupport::closed_port();
  EXPECT_EQ(failure(ask(e, EngineRequest::Connect{closed, new_request_id()})),
            "connect: connection refused — check the host and port");

  testsupport::SilentServer silent;
  AccountSettings quiet = account();
  quiet.imap_port = silent.port();
  // The server at this port accepts the connection but never answers, so the refresh ends in the
  // timeout sentence.
  EXPECT_EQ(failure(ask(e, EngineRequest::Refresh{quiet, new_request_id(), FolderRole::Inbox})),
            "fetch: connection timed out — the server didn't respond");

  // Without the test CA the server's certificate is not trusted.
  unsetenv(tls::extra_ca_env);
  // This engine is made after the CA variable is removed, so the same server's certificate now
  // fails.
  auto untrusting = engine();
  EXPECT_EQ(failure(ask(untrusting, EngineRequest::Connect{account(), new_request_id()})),
            "connect: TLS/certificate error — the server's certificate wasn't trusted");
}

TEST_F(DovecotTest, SignsInWithAnAccessToken) {
  asio::io_context io;
  auto tls = tls::make_client_context();
  ASSERT_TRUE(tls);
  auto connector = make_tls_connector(io.get_executor(), *tls, EngineLimits{});
  // Signs in with the server's token instead of a password and must list all six folders.
  auto names =
      run_sync(io, list_folders(*connector, account(),
                                Credential{Credential::OAuth{server->user(), server->token()}}));
  ASSERT_TRUE(names) << names.error();
  EXPECT_EQ(names->size(), 6u);
  // A token the server does not know is refused. The error has no "connect:" prefix because it
  // comes straight from list_folders, not through the engine.
  auto refused = run_sync(io, list_folders(*connector, account(),
                                           Credential{Credential::OAuth{server->user(), "stale"}}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "authentication failed — check the username and password");
}

TEST_F(DovecotTest, AHostileMessageIdCannotInjectACommand) {
  {
    Probe probe(*server);
    probe.append("INBOX", "()", "02-Jan-2024 10:00:00 +0000",
                 message("Plain", "plain@example.com"));
  }
  auto e = engine();
  // Were the line break sent as is, the server would run "a9 DELETE Archive".
  MessageRecord hostile =
      record(FolderRole::Inbox, "plain@example.com\r\na9 DELETE Archive\r\na10 NOOP");
  EXPECT_EQ(failure(ask(e, EngineRequest::SyncFlags{account(), hostile, new_request_id()})),
            "flag: message not found on the server");
  // A trailing backslash and quote must be sent escaped, giving the same "not found" instead of a
  // broken command.
  MessageRecord backslash = record(FolderRole::Inbox, "plain@example.com\\\"");
  EXPECT_EQ(failure(ask(e, EngineRequest::SyncFlags{account(), backslash, new_request_id()})),
            "flag: message not found on the server");
  // Archive still being listed shows no DELETE reached the server.
  auto listed = ask(e, EngineRequest::Connect{account(), new_request_id()});
  ASSERT_EQ(listed.size(), 3u) << failure(listed);
  auto& folders = std::get<EngineResult::FoldersListed>(listed[1].value).folders;
  EXPECT_NE(std::find(folders.begin(), folders.end(), "Archive"), folders.end());
}
