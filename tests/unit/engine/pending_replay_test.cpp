// The queue of kept changes sent again: what the server confirmed goes, a
// change whose message is gone is given up, an unreachable server keeps the
// rest in order, and a change the server keeps refusing is given up in the
// end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "engine/worker/imap_ops.h"
#include "engine/worker/pending_changes.h"

namespace mail {
namespace {

namespace fs = std::filesystem;
using store::PendingChange;
using store::PendingKind;

// Fixture giving each test its own store and a queue of three Flags changes, queued in the order
// A, B, C. The directory name joins the process id and the test name, so different tests, and runs
// in different processes, never open the same file.
class PendingReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("zarn-replay-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left by an earlier run with the same process id and test name, so open
    // starts from an empty store and the queue holds exactly three changes.
    fs::remove_all(dir_);
    auto s = store::MailStore::open(dir_ / "a.sqlite");
    ASSERT_TRUE(s) << s.error().message;
    // The store lives in an optional so a test can reset it and call SetUp again for a fresh
    // queue; reset closes the old store before its directory is removed.
    store_.emplace(std::move(*s));
    // The subjects are the keys the sender's answer map looks up, and their order is the order the
    // replay is expected to try them.
    for (const char* subject : {"A", "B", "C"}) {
      PendingChange c;
      c.kind = PendingKind::Flags;
      c.message.subject = subject;
      c.message.id = Uuid::random_v4();
      c.message.message_id = std::string(subject) + "@example.org";
      c.message.starred = true;
      ASSERT_TRUE(store_->queue_change(c));
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A sender answering by subject (success where none is given); records the order.
  ChangeSender sender(std::map<std::string, Failure> answers) {
    // The map is captured by value, so the returned sender keeps its own answers. The subject is
    // recorded before the answer is chosen, so sent_ lists refused changes as well as confirmed
    // ones.
    return [this, answers](const PendingChange& c) -> std::expected<void, Failure> {
      sent_.push_back(c.message.subject);
      if (auto it = answers.find(c.message.subject); it != answers.end())
        return std::unexpected(it->second);
      return {};
    };
  }

  fs::path dir_;
  std::optional<store::MailStore> store_;
  std::vector<std::string> sent_;
};

// Table of outcomes over the same queue. Take "server unreachable": A succeeds (confirmed 1), B is
// refused at connection level, so the replay stops and C is never tried. B and C then stay waiting
// (2), and only A and B appear in sent_.
TEST_F(PendingReplay, EachOutcomeLeavesTheQueueAsItShould) {
  const Failure gone{std::string(message_not_found_text)};
  const Failure refused{ConnectionErrorKind::Refused, "connection refused"};
  struct Case {
    std::string name;
    std::map<std::string, Failure> answers;
    std::vector<std::string> tried;
    std::size_t confirmed;
    std::size_t dropped;
    std::int64_t waiting;
  } cases[] = {
      {"all confirmed", {}, {"A", "B", "C"}, 3, 0, 0},
      {"a message gone", {{"A", gone}}, {"A", "B", "C"}, 2, 1, 0},
      {"server unreachable", {{"B", refused}}, {"A", "B"}, 1, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Closing the store first lets SetUp delete its directory and reopen it with a fresh queue of
    // three.
    store_.reset();
    SetUp();  // a fresh queue of three
    // sent_ belongs to the fixture and outlives each row, so the previous row's sends are cleared
    // here.
    sent_.clear();
    auto report = replay_pending(*store_, sender(c.answers));
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_EQ(sent_, c.tried);
    EXPECT_EQ(report->confirmed, c.confirmed);
    EXPECT_EQ(report->dropped.size(), c.dropped);
    EXPECT_EQ(report->waiting, c.waiting);
    // The report's waiting count must agree with what the store itself still holds.
    EXPECT_EQ(store_->pending_count().value(), c.waiting);
  }
}

TEST_F(PendingReplay, UnreachableKeepsTheOrderAndNamesWhy) {
  const Failure refused{ConnectionErrorKind::Refused, "connection refused"};
  auto first = replay_pending(*store_, sender({{"A", refused}}));
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->stopped);
  EXPECT_EQ(first->stopped->kind, ConnectionErrorKind::Refused);
  ASSERT_EQ(first->outcomes.size(), 1u);
  EXPECT_EQ(first->outcomes[0].what, ChangeOutcome::What::Kept);
  // Not tried: no outcome, still queued behind the first.
  auto queue = store_->pending_changes().value();
  // queue[1] is B: it was never sent, so it has no outcome and still sits behind A.
  EXPECT_EQ(first->outcome_of(queue[1].seq), nullptr);
  // A connection failure does not count toward max_refusals; only a refusal from the server raises
  // attempts.
  EXPECT_EQ(queue[0].attempts, 0);  // an unreachable server is no refusal

  sent_.clear();
  // Once the server answers, every change goes out in its original order, starting with the one
  // that was kept.
  auto second = replay_pending(*store_, sender({}));
  ASSERT_TRUE(second);
  EXPECT_EQ(sent_, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(second->waiting, 0);
}

TEST_F(PendingReplay, AChangeTheServerKeepsRefusingIsGivenUpInTheEnd) {
  const Failure no{"NO [INUSE] mailbox in use"};
  // Each run below max_refusals raises A's attempts by one. waiting stays 3, so B and C are not
  // confirmed in these runs either.
  for (int attempt = 1; attempt < max_refusals; ++attempt) {
    auto report = replay_pending(*store_, sender({{"A", no}}));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->waiting, 3) << attempt;
    EXPECT_EQ(store_->pending_changes()->front().attempts, attempt);
  }
  // The refusal that reaches max_refusals drops A. B and C are then sent and confirmed, which
  // empties the queue.
  auto last = replay_pending(*store_, sender({{"A", no}}));
  ASSERT_TRUE(last);
  ASSERT_EQ(last->dropped.size(), 1u);
  // The dropped text joins a kind label, the subject in curly quotes and the server's own answer.
  EXPECT_EQ(last->dropped[0], "flag \u201cA\u201d: NO [INUSE] mailbox in use");
  EXPECT_EQ(last->confirmed, 2u);
  EXPECT_EQ(last->waiting, 0);
  // The result puts the dropped list under the address it is given.
  auto pending = last->result("a@example.org");
  EXPECT_EQ(pending.email, "a@example.org");
  EXPECT_EQ(pending.dropped, last->dropped);
}

TEST_F(PendingReplay, AFlagRequestBecomesAQueuedChangeAndASendIsNone) {
  MessageRecord m;
  m.subject = "S";
  m.starred = true;
  // Requests that change a message map to a queued change of the matching kind, and a move keeps
  // its target. A Connect changes nothing, so it gives an empty result.
  auto change = pending_change_of(EngineRequest::SyncFlags{AccountSettings{}, m, new_request_id()});
  ASSERT_TRUE(change);
  EXPECT_EQ(change->kind, PendingKind::Flags);
  EXPECT_TRUE(change->message.starred);
  auto move = pending_change_of(
      EngineRequest::Move{AccountSettings{}, m, FolderRole::Junk, new_request_id()});
  ASSERT_TRUE(move);
  EXPECT_EQ(move->target, FolderRole::Junk);
  EXPECT_FALSE(pending_change_of(EngineRequest::Connect{AccountSettings{}, new_request_id()}));
}

}  // namespace
}  // namespace mail
