// IDLE on a scripted connection: which responses end the wait with DONE,
// a refusal, news before the continuation, and a server that floods the
// wait with responses meeting the byte limit of a command's answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_transport.h"
#include "net/imap_session/session.h"
#include "session_fixture.h"

namespace {

using enginetest::C;
using enginetest::run_sync;
using enginetest::S;
using enginetest::Transcript;

// Wake test for idle: an EXISTS count or any FETCH counts as news, while "* OK" or "* 1 RECENT"
// does not.
bool news(const mail::imap::Response& r) {
  if (const auto* n = std::get_if<mail::imap::Numbered>(&r)) return n->name == "EXISTS";
  return std::holds_alternative<mail::imap::Fetch>(r);
}

struct Case {
  const char* name;
  std::vector<enginetest::Step> steps;
  bool woke;
  mail::imap::Status status;
  // In these cases it equals the EXISTS lines played, whether before or after DONE. A FETCH wakes
  // the wait without adding to it.
  std::uint64_t mailbox_news;
};

class Idle : public ::testing::TestWithParam<Case> {};

TEST_P(Idle, PlaysTheExchange) {
  const Case& c = GetParam();
  auto t = std::make_shared<Transcript>();
  t->steps = c.steps;
  mail::Session session(std::make_unique<enginetest::MemoryTransport>(t));
  auto out = run_sync(session.idle(news, {}));
  enginetest::expect_played(*t);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->woke, c.woke);
  EXPECT_EQ(out->done.status, c.status);
  EXPECT_EQ(session.mailbox_news(), c.mailbox_news);
}

// In each script, C lines are what the session sends and S lines are what the server answers, in
// order.
INSTANTIATE_TEST_SUITE_P(
    Session, Idle,
    ::testing::Values(
        Case{"NewMailEndsTheWait",
             {C("a1 IDLE"), S("+ idling"), S("* 4 EXISTS"), C("DONE"), S("* 1 RECENT"),
              S("a1 OK Idle completed")},
             true, mail::imap::Status::Ok, 1},
        Case{"FlagsSetElsewhereEndTheWait",
             {C("a1 IDLE"), S("+ idling"), S("* OK Still here"), S("* 2 FETCH (FLAGS (\\Seen))"),
              C("DONE"), S("a1 OK Idle completed")},
             true, mail::imap::Status::Ok, 0},
        Case{"NewsBeforeTheContinuationIsNotLost",
             {C("a1 IDLE"), S("* 5 EXISTS"), S("+ idling"), C("DONE"), S("a1 OK done")}, true,
             mail::imap::Status::Ok, 1},
        Case{"DoneGoesOutOnceWhateverFollows",
             {C("a1 IDLE"), S("+ idling"), S("* 4 EXISTS"), C("DONE"), S("* 5 EXISTS"),
              S("a1 OK done")},
             true, mail::imap::Status::Ok, 2},
        Case{"ARefusalIsTheOutcome", {C("a1 IDLE"), S("a1 BAD Unknown command")}, false,
             mail::imap::Status::Bad, 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// None of the 200 "* OK" lines is news, so DONE is never sent. At 33 bytes each before line ends,
// they pass the 4096-byte limit on one command's answer.
TEST(IdleLimits, AServerThatFloodsTheWaitMeetsTheByteLimit) {
  auto t = std::make_shared<Transcript>();
  t->steps = {C("a1 IDLE"), S("+ idling")};
  for (int i = 0; i < 200; ++i) t->steps.push_back(S("* OK Still here and here and here"));
  mail::SessionLimits limits;
  limits.command_bytes = 4096;
  mail::Session session(std::make_unique<enginetest::MemoryTransport>(t), limits);
  auto out = run_sync(session.idle(news, {}));
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().find("exceeded the limit of 4 KiB"), std::string::npos) << out.error();
  EXPECT_EQ(session.state(), mail::ConnectionState::Broken);
  EXPECT_EQ(session.broken_kind(), mail::ConnectionErrorKind::Limit);
  // Reading stopped at the limit, leaving scripted lines unread.
  EXPECT_LT(t->step, t->steps.size()) << "reading stopped at the limit";
  // Once broken, the session refuses a further idle with a fixed error instead of reading again.
  auto again = run_sync(session.idle(news, {}));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "the IMAP connection is no longer usable");
}

}  // namespace
