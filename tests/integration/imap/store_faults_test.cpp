// The account's store under faults, against a real Dovecot: a sync killed
// with SIGKILL part way (zarn-mail-cli store-sync as its own process), a
// store file cut short, a full disk (the file held to a size), and a cap on
// the raw messages kept.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "dovecot_server.h"
#include "engine/store/mail_store.h"
#include "engine/worker/engine.h"
#include "engine/worker/store_sync.h"
#include "maildir_fill.h"
#include "net/imap_session/tls_connector.h"
#include "net/tls/client_context.h"
#include "net/tls/tls.h"
#include "run_sync.h"

using namespace mail;
namespace fs = std::filesystem;

namespace {

class StoreFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = testsupport::DovecotServer::start();
    ASSERT_TRUE(s) << s.error();
    server = std::move(*s);
    setenv(tls::extra_ca_env, server->ca_file().c_str(), 1);
    auto tls = tls::make_client_context();
    ASSERT_TRUE(tls) << tls.error();
    connector = make_tls_connector(io.get_executor(), *tls, EngineLimits{});
    dir = fs::path(server->dir()) / "store";
    fs::create_directories(dir);
    file = dir / "bob.sqlite";
  }
  void TearDown() override { unsetenv(tls::extra_ca_env); }

  AccountSettings account() const {
    AccountSettings a;
    a.display_name = "Bob";
    a.email = "bob@example.com";
    a.imap_host = "127.0.0.1";
    a.imap_port = server->port();
    a.smtp_host = "127.0.0.1";
    a.smtp_port = 465;
    a.username = server->user();
    return a;
  }

  MailboxSyncReport sync(store::MailStore& store, SyncBounds bounds = {}) {
    const Credential credential{Credential::Password{server->user(), server->password()}};
    auto report = run_sync(io, sync_store_folder(*connector, account(), credential, store,
                                                 FolderRole::Inbox, 0, nullptr, nullptr, bounds));
    if (!report) throw std::runtime_error(report.error().message);
    return std::move(*report);
  }

  // What the file holds, read on a connection of its own: SQLite's whole
  // check, the stored UIDs, distinct Message-IDs and the raw bytes as
  // counted and as they are.
  struct Look {
    std::string integrity;
    std::vector<std::uint32_t> uids;
    std::int64_t distinct_ids = 0, counted_raw = 0, actual_raw = 0;
    std::uint32_t synced_down_to = 0;
    std::int64_t bodies_pending = 0;  // messages stored with their list fields only
  };
  Look look() const {
    Look out;
    auto db = store::Database::open(file, false);
    if (!db) return out;
    auto one = [&](const char* sql) -> std::optional<std::string> {
      auto s = db->prepare(sql);
      if (!s || !s->step().value_or(false)) return std::nullopt;
      return s->text(0);
    };
    out.integrity = one("PRAGMA integrity_check").value_or("unreadable");
    out.distinct_ids = std::stoll(one("SELECT COUNT(DISTINCT message_id) FROM messages").value_or("0"));
    out.counted_raw = std::stoll(one("SELECT raw_bytes FROM totals").value_or("-1"));
    out.actual_raw =
        std::stoll(one("SELECT COALESCE(SUM(length(raw)), 0) FROM messages").value_or("-1"));
    out.bodies_pending =
        std::stoll(one("SELECT COUNT(*) FROM messages WHERE body_pending").value_or("-1"));
    out.synced_down_to = static_cast<std::uint32_t>(
        std::stoul(one("SELECT synced_down_to FROM folders WHERE mailbox = 'INBOX'").value_or("0")));
    auto uids = db->prepare("SELECT uid FROM messages WHERE mailbox = 'INBOX' ORDER BY uid");
    while (uids && uids->step().value_or(false))
      out.uids.push_back(static_cast<std::uint32_t>(uids->integer(0)));
    return out;
  }

  // Every message 1..count stored exactly once, with its body.
  static void expect_all(const Look& l, int count) {
    EXPECT_EQ(l.integrity, "ok");
    EXPECT_EQ(l.bodies_pending, 0);
    ASSERT_EQ(l.uids.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(l.uids.front(), 1u);
    EXPECT_EQ(l.uids.back(), static_cast<std::uint32_t>(count));
    EXPECT_EQ(l.distinct_ids, count);
    EXPECT_EQ(l.counted_raw, l.actual_raw);
  }

  // The account file zarn-mail-cli syncs with, password included.
  std::string write_account_file() const {
    auto doc = settings_document(account(), false);
    doc["password"] = server->password();
    const std::string path = (dir / "account.json").string();
    std::ofstream(path) << doc.dump();
    return path;
  }

  // Starts zarn-mail-cli's sync and kills it once `far_enough` (asked every
  // 2 ms, for a minute at most) says so; the sync must still be running.
  void kill_sync_when(const std::string& account_file, const std::function<bool()>& far_enough);

  // Another sync to the end: complete, each of `count` messages stored once.
  void expect_next_sync_finishes(const std::string& account_file, int count);

  asio::io_context io;
  std::unique_ptr<testsupport::DovecotServer> server;
  std::unique_ptr<Connector> connector;
  fs::path dir, file;
};

// Starts `zarn-mail-cli store-sync ACCOUNT inbox --store FILE`; its output
// goes to `out`.
pid_t start_cli_sync(const std::string& account, const fs::path& store, const fs::path& out) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    FILE* f = std::freopen(out.c_str(), "w", stdout);
    (void)f;
    ::execl(ZARN_MAIL_CLI, ZARN_MAIL_CLI, "store-sync", account.c_str(), "inbox", "--store",
            store.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

void StoreFaults::kill_sync_when(const std::string& account_file,
                                 const std::function<bool()>& far_enough) {
  const pid_t pid = start_cli_sync(account_file, file, dir / "first.json");
  ASSERT_GT(pid, 0);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (far_enough()) break;
  }
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the sync ended before it was killed (exit "
                                   << WEXITSTATUS(status) << ")";
}

void StoreFaults::expect_next_sync_finishes(const std::string& account_file, int count) {
  const pid_t again = start_cli_sync(account_file, file, dir / "second.json");
  ASSERT_GT(again, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(again, &status, 0), again);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream second(dir / "second.json");
  auto report = nlohmann::json::parse(second, nullptr, false);
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report["complete"], true);
  expect_all(look(), count);
}

TEST_F(StoreFaults, ASyncKilledPartWayLeavesAWholeStoreAndTheNextOneFinishes) {
  constexpr int count = 6000;
  ASSERT_TRUE(testsupport::fill_inbox_maildir(*server, count));
  const std::string account_file = write_account_file();
  // Killed once the first chunks are in, long before the last.
  std::size_t seen = 0;
  kill_sync_when(account_file, [&] {
    if (auto reader = store::MailStore::open_read_only(file))
      if (auto uids = reader->uids("INBOX")) seen = uids->size();
    return seen >= 1000;
  });
  if (HasFatalFailure()) return;
  ASSERT_GE(seen, 1000u);

  {
    // Whole transactions only, and what the mailbox's state claims is there: every
    // message from where the sync got up to the newest. (Dovecot answers
    // pipelined fetches side by side, so a chunk's answer may bring some of
    // the next chunk's messages: more may be stored, never less.)
    const Look killed = look();
    EXPECT_EQ(killed.integrity, "ok");
    ASSERT_FALSE(killed.uids.empty());
    EXPECT_LT(killed.uids.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(killed.uids.back(), static_cast<std::uint32_t>(count));
    ASSERT_GT(killed.synced_down_to, 0u);
    const auto claimed = std::count_if(killed.uids.begin(), killed.uids.end(),
                                       [&](std::uint32_t uid) { return uid >= killed.synced_down_to; });
    EXPECT_EQ(claimed, count - static_cast<std::int64_t>(killed.synced_down_to) + 1);
    EXPECT_EQ(killed.distinct_ids, static_cast<std::int64_t>(killed.uids.size()));
    EXPECT_EQ(killed.counted_raw, killed.actual_raw);

    auto store = store::MailStore::open(file);
    ASSERT_TRUE(store) << store.error().message;
    EXPECT_FALSE(store->kept_aside());
    EXPECT_EQ(store->counts()->at(0).messages, static_cast<std::int64_t>(killed.uids.size()));
  }

  expect_next_sync_finishes(account_file, count);
}

TEST_F(StoreFaults, ASyncKilledBetweenListingAndBodiesGoesOnWithTheBodies) {
  constexpr int count = 6000;
  ASSERT_TRUE(testsupport::fill_inbox_maildir(*server, count));
  const std::string account_file = write_account_file();
  // Killed once every message is listed and some bodies are filled in, long
  // before the last.
  std::size_t listed = 0, pending = 0;
  kill_sync_when(account_file, [&] {
    if (auto reader = store::MailStore::open_read_only(file)) {
      auto uids = reader->uids("INBOX");
      auto bodies = reader->pending_bodies("INBOX");
      if (uids && bodies) {
        listed = uids->size();
        pending = bodies->size();
      }
    }
    return listed == count && pending > 0 && pending < count - 500;
  });
  if (HasFatalFailure()) return;
  ASSERT_EQ(listed, static_cast<std::size_t>(count));
  ASSERT_GT(pending, 0u);

  {
    // Every message listed and claimed; the bodies filled in are the newest.
    const Look killed = look();
    EXPECT_EQ(killed.integrity, "ok");
    EXPECT_EQ(killed.uids.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(killed.synced_down_to, 1u);
    EXPECT_GT(killed.bodies_pending, 0);
    EXPECT_LT(killed.bodies_pending, count);
    EXPECT_EQ(killed.counted_raw, killed.actual_raw);
    auto store = store::MailStore::open(file);
    ASSERT_TRUE(store) << store.error().message;
    auto waiting = store->pending_bodies("INBOX").value();
    ASSERT_FALSE(waiting.empty());
    // Highest first: the newest are filled in, the oldest wait.
    EXPECT_LT(waiting.front(), static_cast<std::uint32_t>(count));
    EXPECT_EQ(waiting.back(), 1u);
    // A message not filled in yet is listed, and has to be fetched to be read.
    auto one = store->list_records_of("INBOX", std::vector<std::uint32_t>{waiting.front()}).value();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].subject, "Message " + std::to_string(waiting.front()));
    EXPECT_TRUE(one[0].text.empty());
    EXPECT_TRUE(store->needs_whole(one[0].id).value());
    EXPECT_TRUE(store->search("word" + std::to_string(waiting.front()) + "x", 5)->empty());
  }

  expect_next_sync_finishes(account_file, count);
  auto store = store::MailStore::open(file);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->search("word1x", 5)->size(), 1u);
  EXPECT_EQ(store->counts()->at(0).bodies, count);
}

TEST_F(StoreFaults, ACutShortStoreIsKeptAsideAndFilledAgainFromTheServer) {
  constexpr int count = 400;
  ASSERT_TRUE(testsupport::fill_inbox_maildir(*server, count));
  {
    auto store = store::MailStore::open(file);
    ASSERT_TRUE(store);
    ASSERT_TRUE(sync(*store).complete);
  }
  fs::resize_file(file, fs::file_size(file) / 3);

  auto store = store::MailStore::open(file);
  ASSERT_TRUE(store) << store.error().message;
  ASSERT_TRUE(store->kept_aside());
  EXPECT_TRUE(fs::exists(*store->kept_aside()));
  EXPECT_TRUE(store->uids("INBOX")->empty());
  auto report = sync(*store);
  EXPECT_TRUE(report.complete);
  EXPECT_EQ(report.added, static_cast<std::size_t>(count));
  expect_all(look(), count);
  EXPECT_EQ(store->search("word1x", 5)->size(), 1u);
}

TEST_F(StoreFaults, AFullDiskStopsTheSyncCleanlyAndLosesNothingStored) {
  constexpr int count = 3000;
  ASSERT_TRUE(testsupport::fill_inbox_maildir(*server, count));
  SyncBounds bounds;
  bounds.list_chunk = 200;
  std::size_t kept = 0;
  {
    auto store = store::MailStore::open(file);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->limit_file_size(600 * 1024));
    auto report = sync(*store, bounds);
    ASSERT_TRUE(report.store_error) << "the limit never stopped the sync";
    EXPECT_EQ(report.store_error->kind, store::DbErrorKind::Full) << report.store_error->message;
    EXPECT_FALSE(report.complete);
    EXPECT_GT(report.added, 0u);
    EXPECT_LT(report.added, static_cast<std::size_t>(count));
    EXPECT_NE(store_problem(*report.store_error).find("disk is full"), std::string::npos);
    // Still readable: what was stored is there, in whole chunks.
    kept = store->uids("INBOX")->size();
    EXPECT_EQ(kept, report.added);
    EXPECT_EQ(kept % bounds.list_chunk, 0u);
    EXPECT_EQ(store->newest("INBOX", 1)->at(0).subject, "Message " + std::to_string(count));
  }
  const Look full = look();
  EXPECT_EQ(full.integrity, "ok");
  EXPECT_EQ(full.uids.size(), kept);
  EXPECT_EQ(full.counted_raw, full.actual_raw);

  // Room again: the next sync goes on from there.
  auto store = store::MailStore::open(file);
  ASSERT_TRUE(store) << store.error().message;
  EXPECT_FALSE(store->kept_aside());
  auto report = sync(*store, bounds);
  EXPECT_TRUE(report.complete);
  EXPECT_FALSE(report.store_error);
  EXPECT_EQ(report.added, count - kept);
  expect_all(look(), count);
}

TEST_F(StoreFaults, RawMessagesPastTheCapGoOldestFirstWhileEveryMessageStaysListed) {
  constexpr int count = 500;
  ASSERT_TRUE(testsupport::fill_inbox_maildir(*server, count));
  auto store = store::MailStore::open(file);
  ASSERT_TRUE(store);
  const std::uint32_t size = static_cast<std::uint32_t>(
      fs::file_size(fs::path(server->dir()) / "mail" / server->user() / "new" /
                    "0000000001.zarn.test"));
  store->set_raw_cap(100 * size + size / 2);
  ASSERT_TRUE(sync(*store).complete);
  const Look l = look();
  EXPECT_EQ(l.uids.size(), static_cast<std::size_t>(count));
  EXPECT_LE(l.counted_raw, 100 * size + size / 2);
  EXPECT_EQ(l.counted_raw, l.actual_raw);
  const auto counts = store->counts().value();
  EXPECT_EQ(counts.at(0).messages, count);
  EXPECT_GE(counts.at(0).bodies, 90);
  EXPECT_LE(counts.at(0).bodies, 100);
  // The newest keep their bodies; the oldest are listed and found without.
  EXPECT_TRUE(store->raw("INBOX", count).value());
  EXPECT_FALSE(store->raw("INBOX", 1).value());
  auto oldest = store->records("INBOX", std::vector<std::uint32_t>{1}).value();
  ASSERT_EQ(oldest.size(), 1u);
  EXPECT_EQ(oldest[0].subject, "Message 1");
  EXPECT_EQ(oldest[0].from.email, "alice@example.com");
  EXPECT_EQ(store->search("word1x", 5)->size(), 1u);

  // Opened again: the whole message comes back from the server and stays.
  const Credential credential{Credential::Password{server->user(), server->password()}};
  auto again = run_sync(io, fetch_stored_raw(*connector, account(), credential, *store,
                                             oldest[0].location));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(*again);
  auto raw = store->raw("INBOX", 1).value();
  ASSERT_TRUE(raw);
  EXPECT_NE(raw->find("Word1x hello"), std::string::npos);
  EXPECT_LE(store->raw_bytes().value(), 100 * size + size / 2);
  // A location from before the mailbox was made again names nothing.
  ServerLocation stale = oldest[0].location;
  stale.uidvalidity += 1;
  EXPECT_FALSE(run_sync(io, fetch_stored_raw(*connector, account(), credential, *store, stale))
                   .value_or(true));
}

}  // namespace
