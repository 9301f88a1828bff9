// The engine and the account's store against a real Dovecot: what a refresh
// showed is kept for the next start; changes made while the server cannot be
// reached are kept and reach the server, in order, once it answers again,
// across a restart of the engine; a change whose message is gone is given up
// without holding up the others.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>

#include "dovecot_server.h"
#include "engine/store/mail_store.h"
#include "engine/store/schema.h"
#include "engine/store/store_path.h"
#include "engine/worker/engine.h"
#include "engine/worker/stored_mail.h"
#include "model/record/list_only.h"
#include "imap_probe.h"
#include "net/tls/tls.h"

using namespace mail;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh Dovecot server, and every engine it starts keeps its account store in the
// same "stores" folder under the server's directory. This is what lets a later engine read what an
// earlier one wrote.
class EngineStore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = testsupport::DovecotServer::start();
    ASSERT_TRUE(s) << s.error();
    server = std::move(*s);
    // Points the TLS layer's extra-CA variable at the test server's CA file so the engines can
    // verify the server when they connect. TearDown removes it again.
    setenv(tls::extra_ca_env, server->ca_file().c_str(), 1);
    stores = fs::path(server->dir()) / "stores";
  }
  void TearDown() override { unsetenv(tls::extra_ca_env); }

  AccountSettings account(bool reachable) const {
    AccountSettings a;
    a.display_name = "Bob";
    a.email = "bob@example.com";
    a.imap_host = "127.0.0.1";
    // An unreachable account uses a closed port, so every connection attempt is refused. This is
    // how the tests put the engine offline, and why the Failed results they check carry
    // ConnectionErrorKind::Refused.
    a.imap_port = reachable ? server->port() : testsupport::closed_port();
    a.username = server->user();
    a.password = server->password();
    return a;
  }

  EngineHandle engine(bool with_store = true) {
    // With with_store false the backend gets no store folder. The engine then acts on the server
    // without reading or writing the shared store, as a separate client would.
    auto live = make_live_backend({}, nullptr, with_store ? std::optional(stores) : std::nullopt);
    if (!live) throw std::runtime_error(live.error());
    return start_with(std::move(*live));
  }

  // Submits one request and collects every result until the Completed that carries this request's
  // id. Results for other work that arrive first are kept in the returned list too. If wait()
  // yields nothing before that, the loop stops and returns what it has.
  static std::vector<EngineResult> ask(EngineHandle& e, EngineRequest request) {
    const RequestId id = request.id();
    EXPECT_TRUE(e.submit(std::move(request)));
    std::vector<EngineResult> out;
    while (auto r = e.wait()) {
      out.push_back(std::move(*r));
      if (std::holds_alternative<EngineResult::Completed>(out.back().value) &&
          out.back().id() == id)
        break;
    }
    return out;
  }

  template <typename T>
  static const T* find(const std::vector<EngineResult>& results) {
    for (const auto& r : results)
      if (auto* v = std::get_if<T>(&r.value)) return v;
    return nullptr;
  }

  // The Inbox as a refresh shows it, by subject.
  std::map<std::string, MessageRecord> inbox() {
    // Uses a fresh engine local to this call, so the refresh both reads the server and writes its
    // records into the shared store for the engines started after it.
    auto e = engine();
    auto results = ask(e, EngineRequest::Refresh{account(true), new_request_id(), FolderRole::Inbox});
    auto* refreshed = find<EngineResult::Refreshed>(results);
    EXPECT_NE(refreshed, nullptr);
    std::map<std::string, MessageRecord> out;
    // Keyed by subject; were two messages to share one, the later record would replace the
    // earlier.
    if (refreshed != nullptr)
      for (const auto& m : refreshed->messages) out[m.subject] = m;
    return out;
  }

  // Takes the record by value, so the caller's copy in the map keeps its original flags.
  static EngineRequest star(MessageRecord m, bool starred, const AccountSettings& a) {
    m.starred = starred;
    return EngineRequest::SyncFlags{a, std::move(m), new_request_id()};
  }

  std::unique_ptr<testsupport::DovecotServer> server;
  fs::path stores;
};

// True only when the probe's answer holds exactly one flag list and that list contains f. No
// answer, or several lists, count as false.
bool has(const std::optional<std::vector<std::vector<std::string>>>& flags, const std::string& f) {
  if (!flags || flags->size() != 1) return false;
  for (const auto& x : flags->front())
    if (x == f) return true;
  return false;
}

}  // namespace

TEST_F(EngineStore, ChangesMadeOfflineReachTheServerInOrderAfterARestart) {
  {
    testsupport::ImapProbe probe(server->port(), server->user(), server->password());
    probe.append("INBOX", "()", testsupport::plain_message("Alpha", "alpha@example.com"));
    probe.append("INBOX", "()", testsupport::plain_message("Beta", "beta@example.com"));
    probe.append("INBOX", "()", testsupport::plain_message("Gamma", "gamma@example.com"));
  }
  // These records carry the ids and server locations that the queued changes below refer to.
  auto mail = inbox();
  ASSERT_EQ(mail.size(), 3u);

  {
    // The offline engine lives only in this block, so the on-disk queue is read and replayed by
    // other engines after it has ended.
    auto offline = engine();
    const AccountSettings down = account(false);
    struct Step {
      EngineRequest request;
      // The queue length expected after this step.
      std::int64_t waiting;
    };
    MessageRecord gamma = mail["Gamma"];
    gamma.read = true;
    std::vector<Step> steps;
    steps.push_back({star(mail["Alpha"], true, down), 1});
    steps.push_back({EngineRequest::Move{down, mail["Beta"], FolderRole::Archive, new_request_id()}, 2});
    steps.push_back({EngineRequest::SyncFlags{down, gamma, new_request_id()}, 3});
    // Star taken back and set again: the last wanted state replaces the first.
    steps.push_back({star(mail["Alpha"], false, down), 3});
    steps.push_back({star(mail["Alpha"], true, down), 3});
    for (auto& step : steps) {
      const std::int64_t want = step.waiting;
      auto results = ask(offline, std::move(step.request));
      auto* pending = find<EngineResult::Pending>(results);
      ASSERT_NE(pending, nullptr);
      EXPECT_EQ(pending->waiting, want);
      EXPECT_EQ(pending->confirmed, 0u);
      auto* failed = find<EngineResult::Failed>(results);
      ASSERT_NE(failed, nullptr);
      // Every step is both queued, as the Pending result shows, and reported as Failed because the
      // connection was refused.
      EXPECT_EQ(failed->error, ConnectionErrorKind::Refused) << failed->message;
    }
  }
  {
    // Nothing reached the server, and the queue is on disk in order.
    testsupport::ImapProbe probe(server->port(), server->user(), server->password());
    EXPECT_FALSE(has(probe.flags_of("INBOX", "alpha@example.com"), "\\Flagged"));
    EXPECT_EQ(probe.count("INBOX", "beta@example.com"), 1u);
    // Reads the file the engines wrote, found by the same account address, without opening it for
    // writing.
    auto kept = store::MailStore::open_read_only(store::store_file(stores, "bob@example.com"));
    ASSERT_TRUE(kept) << kept.error().message;
    auto queue = kept->pending_changes().value();
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[0].kind, store::PendingKind::Move);
    EXPECT_EQ(queue[1].message.subject, "Gamma");
    EXPECT_EQ(queue[2].kind, store::PendingKind::Flags);
    EXPECT_TRUE(queue[2].message.starred);
  }

  // A new engine with a reachable account: the Connect replays all three queued changes before its
  // Completed. The Pending result therefore shows confirmed 3, waiting 0 and nothing dropped.
  auto online = engine();
  auto results = ask(online, EngineRequest::Connect{account(true), new_request_id()});
  auto* pending = find<EngineResult::Pending>(results);
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(pending->confirmed, 3u);
  EXPECT_EQ(pending->waiting, 0);
  EXPECT_TRUE(pending->dropped.empty());
  EXPECT_NE(find<EngineResult::Connected>(results), nullptr);

  testsupport::ImapProbe probe(server->port(), server->user(), server->password());
  EXPECT_TRUE(has(probe.flags_of("INBOX", "alpha@example.com"), "\\Flagged"));
  EXPECT_TRUE(has(probe.flags_of("INBOX", "gamma@example.com"), "\\Seen"));
  EXPECT_EQ(probe.count("INBOX", "beta@example.com"), 0u);
  EXPECT_EQ(probe.count("Archive", "beta@example.com"), 1u);
}

TEST_F(EngineStore, AChangeWhoseMessageIsGoneIsGivenUpAndTheNextStillGoes) {
  {
    testsupport::ImapProbe probe(server->port(), server->user(), server->password());
    probe.append("INBOX", "()", testsupport::plain_message("Gone", "gone@example.com"));
    probe.append("INBOX", "()", testsupport::plain_message("Kept", "kept@example.com"));
  }
  auto mail = inbox();
  ASSERT_EQ(mail.size(), 2u);
  {
    auto offline = engine();
    // Both stars are queued; the results are not needed here.
    ask(offline, star(mail["Gone"], true, account(false)));
    ask(offline, star(mail["Kept"], true, account(false)));
  }
  {
    // Another client moves one of them away meanwhile.
    auto other = engine(false);
    auto moved = ask(other, EngineRequest::Move{account(true), mail["Gone"], FolderRole::Trash,
                                                new_request_id()});
    ASSERT_EQ(find<EngineResult::Failed>(moved), nullptr);
  }
  auto online = engine();
  // Here a Refresh, not a Connect, is what replays the queue. The star for Gone is dropped with a
  // "not found" reason, and the star for Kept is still confirmed.
  auto results = ask(online, EngineRequest::Refresh{account(true), new_request_id(), FolderRole::Inbox});
  auto* pending = find<EngineResult::Pending>(results);
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(pending->confirmed, 1u);
  EXPECT_EQ(pending->waiting, 0);
  ASSERT_EQ(pending->dropped.size(), 1u);
  EXPECT_NE(pending->dropped[0].find("Gone"), std::string::npos) << pending->dropped[0];
  EXPECT_NE(pending->dropped[0].find("not found"), std::string::npos) << pending->dropped[0];
  // The refresh went on and already shows the star.
  auto* refreshed = find<EngineResult::Refreshed>(results);
  ASSERT_NE(refreshed, nullptr);
  // Only Kept is left in the Inbox, and it arrives already starred. So the queued change reached
  // the server before the refresh read the folder.
  ASSERT_EQ(refreshed->messages.size(), 1u);
  EXPECT_TRUE(refreshed->messages[0].starred);

  testsupport::ImapProbe probe(server->port(), server->user(), server->password());
  EXPECT_TRUE(has(probe.flags_of("INBOX", "kept@example.com"), "\\Flagged"));
  // The dropped change was not applied to Gone in its new folder either.
  EXPECT_FALSE(has(probe.flags_of("Trash", "gone@example.com"), "\\Flagged"));
}

TEST_F(EngineStore, WhatARefreshShowedIsThereAtTheNextStart) {
  {
    testsupport::ImapProbe probe(server->port(), server->user(), server->password());
    probe.append("INBOX", "(\\Flagged)", testsupport::plain_message("Lunch", "lunch@example.com"));
    probe.append("INBOX", "()", testsupport::plain_message("Plans", "plans@example.com"));
  }
  // The backend on this thread, without a worker: nothing but the refresh
  // runs (no background sync), so what the store holds is what it wrote.
  auto live = make_live_backend({}, nullptr, stores);
  // The backend's results go into a channel that this thread drains itself.
  ASSERT_TRUE(live) << live.error();
  auto [results, answers] = concurrency::make_channel<EngineResult>();
  (*live)->handle(EngineRequest::Refresh{account(true), new_request_id(), FolderRole::Inbox},
                  results);
  std::optional<EngineResult::Refreshed> refreshed;
  // handle has already run to its end on this thread, so try_recv empties the channel without
  // waiting. If there were several Refreshed results, the last one would be kept.
  while (auto r = answers.try_recv())
    if (auto* got = std::get_if<EngineResult::Refreshed>(&r->value)) refreshed = std::move(*got);
  ASSERT_TRUE(refreshed);
  ASSERT_EQ(refreshed->messages.size(), 2u);
  // Read as a start reads it.
  auto shown = stored_mail(stores, "bob@example.com");
  ASSERT_EQ(shown.size(), 1u);
  // std::get throws unless the single result read at start is a Stored listing.
  auto& inbox = std::get<EngineResult::Stored>(shown[0].value);
  EXPECT_EQ(inbox.folder, FolderRole::Inbox);
  EXPECT_FALSE(inbox.complete);
  ASSERT_EQ(inbox.messages.size(), 2u);
  std::map<Uuid, const MessageRecord*> by_id;
  for (const auto& m : inbox.messages) by_id[m.id] = &m;
  auto kept = store::MailStore::open_read_only(store::store_file(stores, "bob@example.com"));
  ASSERT_TRUE(kept);
  for (const auto& m : refreshed->messages) {
    ASSERT_TRUE(by_id.count(m.id)) << m.subject;
    // The start lists it without its body; opening it reads the rest.
    EXPECT_EQ(*by_id[m.id], list_only(m)) << m.subject;
    auto whole = kept->message(m.id);
    ASSERT_TRUE(whole && *whole) << m.subject;
    EXPECT_EQ(**whole, m) << m.subject;
  }
  const auto& first = refreshed->messages.front();
  // Looks up the raw message by mailbox and UID; value() throws if the lookup itself failed.
  auto raw = kept->raw(first.location.mailbox, first.location.uid).value();
  ASSERT_TRUE(raw);
  EXPECT_NE(raw->find("Subject: " + first.subject), std::string::npos);
}

namespace {

// A store an earlier version wrote is shown at the first start after an
// update, without waiting for the server.
TEST(StoredMailAtStart, AStoreOfAnEarlierSchemaIsMigratedAndShown) {
  // Names the folder by process id and clears it first, so a folder left over from an earlier run
  // cannot change the result.
  const fs::path folder = fs::temp_directory_path() / ("mail-stored-start-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  {
    auto db = store::Database::open(store::store_file(folder, "bob@example.com"), true);
    ASSERT_TRUE(db) << db.error().message;
    // Applies only the first migration and stamps user_version 1. The file then looks like an
    // older schema that stored_mail must bring up to date before it can read the folder row.
    ASSERT_TRUE(db->exec(store::migrations()[0]));
    ASSERT_TRUE(db->exec("PRAGMA user_version = 1"));
    // The last_sync written here has to come back unchanged in the Stored result.
    ASSERT_TRUE(db->exec("INSERT INTO folders(mailbox, role, last_sync) VALUES('INBOX', 0, 1700000000)"));
  }
  auto results = stored_mail(folder, "bob@example.com", 50);
  ASSERT_EQ(results.size(), 1u);
  const auto* inbox = std::get_if<EngineResult::Stored>(&results[0].value);
  ASSERT_NE(inbox, nullptr);
  EXPECT_EQ(inbox->folder, FolderRole::Inbox);
  EXPECT_EQ(inbox->last_sync, 1700000000);
  // Brought up to date, so the window's readers open it too.
  EXPECT_TRUE(store::MailStore::open_read_only(store::store_file(folder, "bob@example.com")));
  fs::remove_all(folder);
}

}  // namespace
