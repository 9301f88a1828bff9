// The account's store kept in step with a real Dovecot: a large mailbox in
// chunks (yielding to requests), then what another client changed: new
// mail, flags, expunges and a mailbox made again under a new UIDVALIDITY.
// Once with CONDSTORE and QRESYNC, once with a server that has neither.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <filesystem>
#include <fstream>

#include "dovecot_server.h"
#include "engine/store/mail_store.h"
#include "engine/worker/engine.h"
#include "maildir_fill.h"
#include "engine/worker/store_sync.h"
#include "net/imap_session/tls_connector.h"
#include "net/tls/client_context.h"
#include "net/tls/tls.h"
#include "run_sync.h"

using namespace mail;
namespace fs = std::filesystem;

namespace {

// One server configuration per instantiation. `name` becomes the test-name suffix, `no_condstore`
// asks the fixture's Dovecot to run without CONDSTORE and QRESYNC, and `messages` sizes the
// mailbox of the first test: 20,000 with the extensions, 2,000 without.
struct Shape {
  const char* name;
  bool no_condstore;
  int messages;
};

class StoreSync : public ::testing::TestWithParam<Shape> {
 protected:
  // Each step asserts. A failed start therefore ends SetUp before a later step dereferences
  // `server`, the TLS context or the opened store.
  void SetUp() override {
    testsupport::DovecotOptions options;
    options.shape.no_condstore = GetParam().no_condstore;
    auto s = testsupport::DovecotServer::start(options);
    ASSERT_TRUE(s) << s.error();
    server = std::move(*s);
    // The CA variable is set with overwrite (1) and removed again in TearDown, so it lasts one
    // test. It is set before make_client_context is called.
    setenv(tls::extra_ca_env, server->ca_file().c_str(), 1);
    auto tls = tls::make_client_context();
    ASSERT_TRUE(tls) << tls.error();
    connector = make_tls_connector(io.get_executor(), *tls, EngineLimits{});
    dir = fs::path(server->dir()) / "store";
    auto opened = store::MailStore::open(dir / "bob.sqlite");
    ASSERT_TRUE(opened) << opened.error().message;
    store.emplace(std::move(*opened));
  }
  // Only the CA variable needs undoing here; the server, connector and store are released when the
  // fixture's members are destroyed.
  void TearDown() override { unsetenv(tls::extra_ca_env); }

  // Port and user are read from the running server, so every test talks to its own instance on the
  // loopback address.
  AccountSettings account() const {
    AccountSettings a;
    a.email = "bob@example.com";
    a.imap_host = "127.0.0.1";
    a.imap_port = server->port();
    a.username = server->user();
    return a;
  }
  Credential credential() const {
    return Credential{Credential::Password{server->user(), server->password()}};
  }

  // Runs one sync_store_folder to completion on `io`. The `yield` callback is how a test stops the
  // sync between chunks. A failed sync becomes an exception, which gtest reports as a failure of
  // the calling test. The 0 and nullptr arguments are passed as they stand.
  MailboxSyncReport sync(FolderRole role, std::function<bool()> yield = nullptr,
                         SyncBounds bounds = {}) {
    auto report = run_sync(io, sync_store_folder(*connector, account(), credential(), *store,
                                                 role, 0, nullptr, std::move(yield), bounds));
    if (!report) throw std::runtime_error(report.error().message);
    return std::move(*report);
  }

  // A second client: runs commands, each must succeed.
  void other_client(const std::vector<std::pair<std::string, std::vector<std::string>>>& commands) {
    // A session of its own, separate from the one `sync` opens, so a change reaches the store only
    // through the next `sync`.
    auto s = run_sync(io, connect_and_log_in(*connector, account(), credential()));
    ASSERT_TRUE(s) << s.error().message;
    for (const auto& [verb, args] : commands) {
      imap::CommandBuilder& b = (*s)->commands();
      // Starts as an error, so a command that no branch builds still fails the ASSERT_TRUE below.
      std::expected<imap::Command, std::string> cmd = std::unexpected("");
      // APPEND quotes mailbox and message as strings and gives an empty flag list "()". Other
      // verbs pass their one to three arguments raw, e.g. UID STORE gets 5, +FLAGS, (\Seen).
      if (verb == "APPEND") cmd = b.build(verb, {imap::str(args[0]), imap::raw("()"), imap::str(args[1])});
      else if (args.size() == 1) cmd = b.build(verb, {imap::raw(args[0])});
      else if (args.size() == 2) cmd = b.build(verb, {imap::raw(args[0]), imap::raw(args[1])});
      else cmd = b.build(verb, {imap::raw(args[0]), imap::raw(args[1]), imap::raw(args[2])});
      ASSERT_TRUE(cmd);
      auto out = run_sync(io, (*s)->run_ok(std::move(*cmd)));
      ASSERT_TRUE(out) << verb << ": " << out.error();
    }
  }

  void fill_inbox(int count) { ASSERT_TRUE(testsupport::fill_inbox_maildir(*server, count)); }

  static std::string message(const std::string& subject) {
    return "From: Carol <carol@example.com>\r\nSubject: " + subject + "\r\nMessage-ID: <" +
           subject + "@example.com>\r\n\r\nHi\r\n";
  }

  // Declared first, so it is destroyed last, after the connector that was made with its executor.
  asio::io_context io;
  std::unique_ptr<testsupport::DovecotServer> server;
  std::unique_ptr<Connector> connector;
  fs::path dir;
  // Optional because MailStore::open can fail, and the store is emplaced only after it succeeds.
  std::optional<store::MailStore> store;
};

TEST_P(StoreSync, TheWholeMailboxArrivesNewestFirstAndYieldsBetweenChunks) {
  const int count = GetParam().messages;
  fill_inbox(count);
  SyncBounds bounds;
  // Ten chunks for the whole mailbox: 2,000 per chunk with the extensions, 200 without.
  bounds.list_chunk = count / 10;
  int asked = 0;
  // The first two calls return false and the third true, so the sync is let go on twice and
  // stopped at the third ask.
  auto first = sync(FolderRole::Inbox, [&] { return ++asked > 2; }, bounds);
  EXPECT_FALSE(first.complete);
  // Two chunks before the yield, and the few fetches already on the wire
  // then (they are stored, not thrown away); the newest first.
  auto uids = store->uids("INBOX").value();
  // Every stored UID was reported as added, and the count lies between two and six chunks. In the
  // plain shape that is 400 to 1,200 messages.
  EXPECT_EQ(first.added, uids.size());
  EXPECT_GE(uids.size(), 2 * bounds.list_chunk);
  EXPECT_LE(uids.size(), 6 * bounds.list_chunk);
  ASSERT_FALSE(uids.empty());
  // Newest first means the stored UIDs are the top of 1..count. With count 2,000 and 400 stored,
  // front is 1601 and back is 2000.
  EXPECT_EQ(uids.front(), static_cast<std::uint32_t>(count - uids.size() + 1));
  EXPECT_EQ(uids.back(), static_cast<std::uint32_t>(count));

  // With no yield the second sync resumes from where the first stopped and lists the remainder.
  auto rest = sync(FolderRole::Inbox, nullptr, bounds);
  EXPECT_TRUE(rest.complete);
  auto counts = store->counts().value();
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].messages, count);
  EXPECT_EQ(counts[0].unread, count);
  EXPECT_EQ(counts[0].bodies, count);
  EXPECT_GT(counts[0].last_sync, 0);
  // The oldest message is there and found by a word only it holds.
  auto found = store->search("word1x", 10).value();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].subject, "Message 1");
  EXPECT_EQ(found[0].location.uid, 1u);
  EXPECT_EQ(found[0].from.name, "Alice");
}

TEST_P(StoreSync, MessagesAreListedFirstAndTheirBodiesFilledInAfter) {
  constexpr int count = 1200;
  fill_inbox(count);
  SyncBounds bounds;
  bounds.list_chunk = 100;
  bounds.body_chunk = 100;
  bounds.fetch_bodies = false;
  // The list's pass alone: every message listed, no body, nothing searchable.
  auto listed = sync(FolderRole::Inbox, nullptr, bounds);
  EXPECT_TRUE(listed.complete);
  EXPECT_EQ(listed.added, static_cast<std::size_t>(count));
  EXPECT_TRUE(listed.filled_uids.empty());
  auto counts = store->counts().value();
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].messages, count);
  EXPECT_EQ(counts[0].unread, count);
  EXPECT_EQ(counts[0].bodies, 0);
  // The listing reached UID 1, the oldest message, even though no body was fetched.
  EXPECT_EQ(store->folder("INBOX")->value().synced_down_to, 1u);
  EXPECT_EQ(store->pending_bodies("INBOX")->size(), static_cast<std::size_t>(count));
  auto rows = store->list_records("INBOX", 3).value();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].subject, "Message " + std::to_string(count));
  EXPECT_EQ(rows[0].from.name, "Alice");
  EXPECT_EQ(rows[0].message_id, std::to_string(count) + "@example.com");
  EXPECT_TRUE(rows[0].text.empty());
  // A row listed without its body is flagged as needing the whole message.
  EXPECT_TRUE(store->needs_whole(rows[0].id).value());
  EXPECT_TRUE(store->search("word1x", 10)->empty());

  // The bodies, yielding after two chunks (and the few fetches already on
  // the wire then): the newest are filled in first.
  bounds.fetch_bodies = true;
  int asked = 0;
  // The same three-ask yield, now over body chunks of 100: between 200 and 600 bodies are filled.
  auto some = sync(FolderRole::Inbox, [&] { return ++asked > 2; }, bounds);
  EXPECT_FALSE(some.complete);
  EXPECT_EQ(some.added, 0u);
  ASSERT_GE(some.filled_uids.size(), 2 * bounds.body_chunk);
  EXPECT_LE(some.filled_uids.size(), 6 * bounds.body_chunk);
  // The newest UID is among those filled. The stored UIDs the report gives match the filled ones
  // exactly.
  EXPECT_EQ(some.filled_uids.back(), static_cast<std::uint32_t>(count));
  EXPECT_EQ(some.stored_uids(), some.filled_uids);
  const auto newest = store->list_records_of("INBOX", std::vector<std::uint32_t>{count}).value();
  ASSERT_EQ(newest.size(), 1u);
  EXPECT_NE(newest[0].text.find("Word" + std::to_string(count) + "x"), std::string::npos);
  EXPECT_FALSE(store->needs_whole(newest[0].id).value());
  // The pending list shrinks by exactly the number filled, e.g. 1200 − 300 leaves 900.
  EXPECT_EQ(store->pending_bodies("INBOX")->size(), count - some.filled_uids.size());

  // The rest: every body, and the oldest message found by its text.
  auto rest = sync(FolderRole::Inbox, nullptr, bounds);
  EXPECT_TRUE(rest.complete);
  EXPECT_EQ(rest.filled_uids.size() + some.filled_uids.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(store->counts()->at(0).bodies, count);
  EXPECT_TRUE(store->pending_bodies("INBOX")->empty());
  auto found = store->search("word1x", 10).value();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].subject, "Message 1");
  EXPECT_EQ(found[0].from.name, "Alice");
  // Flags and list fields as the list pass stored them.
  EXPECT_EQ(store->counts()->at(0).unread, count);
  // A third sync finds nothing left to list or fill.
  auto quiet = sync(FolderRole::Inbox, nullptr, bounds);
  EXPECT_TRUE(quiet.complete);
  EXPECT_TRUE(quiet.filled_uids.empty());
  EXPECT_EQ(quiet.added, 0u);
}

TEST_P(StoreSync, WhatAnotherClientChangedReachesTheStore) {
  fill_inbox(300);
  auto first = sync(FolderRole::Inbox);
  ASSERT_TRUE(first.complete);
  // The rows come back as UIDs 5, 7, 10, so before[1] is the message expunged below and before[0]
  // and before[2] are the two flagged ones.
  const auto before = store->records("INBOX", std::vector<std::uint32_t>{5, 7, 10}).value();
  ASSERT_EQ(before.size(), 3u);

  // Net effect on 300 messages: one expunged (UID 7) and two appended give the 301 checked below.
  // UID 5 gains \Seen and UID 10 gains \Flagged.
  other_client({{"SELECT", {"INBOX"}},
                {"UID STORE", {"5", "+FLAGS", "(\\Seen)"}},
                {"UID STORE", {"10", "+FLAGS", "(\\Flagged)"}},
                {"UID STORE", {"7", "+FLAGS.SILENT", "(\\Deleted)"}},
                {"UID EXPUNGE", {"7"}},
                {"APPEND", {"INBOX", message("late-one")}},
                {"APPEND", {"INBOX", message("late-two")}}});

  auto next = sync(FolderRole::Inbox);
  EXPECT_TRUE(next.complete);
  EXPECT_EQ(next.added, 2u);
  EXPECT_EQ(next.removed, std::vector<Uuid>{before[1].id});
  // Reported in UID order: UID 5 gains \Seen, so it reads as read; UID 10 gains \Flagged, so it is
  // starred.
  ASSERT_EQ(next.flags_changed.size(), 2u);
  EXPECT_EQ(next.flags_changed[0].id, before[0].id);
  EXPECT_TRUE(next.flags_changed[0].read);
  EXPECT_FALSE(next.flags_changed[0].starred);
  EXPECT_EQ(next.flags_changed[1].id, before[2].id);
  EXPECT_TRUE(next.flags_changed[1].starred);
  EXPECT_EQ(store->uids("INBOX")->size(), 301u);
  // Both appended messages carry "late" in subject and Message-ID.
  EXPECT_EQ(store->search("late", 10)->size(), 2u);

  // Nothing changed: nothing reported.
  auto quiet = sync(FolderRole::Inbox);
  EXPECT_EQ(quiet.added, 0u);
  EXPECT_TRUE(quiet.removed.empty());
  EXPECT_TRUE(quiet.flags_changed.empty());
}

TEST_P(StoreSync, AMailboxMadeAgainUnderANewUidValidityIsFetchedAgain) {
  other_client({{"APPEND", {"Archive", message("old-a")}},
                {"APPEND", {"Archive", message("old-b")}}});
  // Archive starts with the two messages the second client appended.
  auto first = sync(FolderRole::Archive);
  ASSERT_EQ(first.added, 2u);
  const auto validity = store->folder("Archive")->value().uidvalidity;
  // NB: Dovecot makes UIDVALIDITY from the clock in seconds.
  ::sleep(1);
  other_client({{"DELETE", {"Archive"}},
                {"CREATE", {"Archive"}},
                {"APPEND", {"Archive", message("new-a")}}});
  // After DELETE and CREATE the mailbox has a new UIDVALIDITY. Both old rows are reported removed
  // and the one new message is fetched as added.
  auto again = sync(FolderRole::Archive);
  EXPECT_TRUE(again.uidvalidity_changed);
  EXPECT_EQ(again.removed.size(), 2u);
  EXPECT_EQ(again.added, 1u);
  EXPECT_NE(store->folder("Archive")->value().uidvalidity, validity);
  auto left = store->newest("Archive", 10).value();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].subject, "new-a");
}

// Every TEST_P runs once per Shape; the lambda turns `name` into the suffixes CondstoreQresync and
// PlainImap.
INSTANTIATE_TEST_SUITE_P(Servers, StoreSync,
                         ::testing::Values(Shape{"CondstoreQresync", false, 20'000},
                                           Shape{"PlainImap", true, 2'000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
