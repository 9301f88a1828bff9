// Body fetches in a row go out before the answers in front of them are read,
// and each answer is still judged on its own.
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

struct Fetched {
  std::expected<void, std::string> done;
  std::vector<std::vector<std::uint32_t>> uids;  // per answer, in order
};

Fetched fetch_each(std::vector<enginetest::Step> steps, std::vector<std::string> sets) {
  auto t = std::make_shared<Transcript>();
  t->steps = std::move(steps);
  mail::Session session(std::make_unique<enginetest::MemoryTransport>(t));
  Fetched out;
  out.done = run_sync(session.uid_fetch_each(sets, "(UID)", [&](std::vector<mail::imap::Fetch> f) {
    std::vector<std::uint32_t> uids;
    for (const auto& one : f) uids.push_back(one.uid.value_or(0));
    out.uids.push_back(std::move(uids));
  }));
  enginetest::expect_played(*t);
  return out;
}

TEST(PipelinedFetch, SendsAheadOfTheAnswersAndHandsThemOnInOrder) {
  // The script fixes the order: a2 and a3 are on the wire before a1's answer
  // is read, a4 goes out when a1's answer is in.
  auto got = fetch_each({C("a1 UID FETCH 9,8 (UID)"), C("a2 UID FETCH 7 (UID)"),
                         C("a3 UID FETCH 6 (UID)"), S("* 1 FETCH (UID 9)"), S("* 2 FETCH (UID 8)"),
                         S("a1 OK done"), C("a4 UID FETCH 5 (UID)"), S("* 3 FETCH (UID 7)"),
                         S("a2 OK done"), S("a3 OK done"), S("* 4 FETCH (UID 5)"),
                         S("a4 OK done")},
                        {"9,8", "7", "6", "5"});
  ASSERT_TRUE(got.done) << got.done.error();
  EXPECT_EQ(got.uids, (std::vector<std::vector<std::uint32_t>>{{9, 8}, {7}, {}, {5}}));
}

TEST(PipelinedFetch, ARefusedBatchEndsTheFetch) {
  auto got = fetch_each({C("a1 UID FETCH 2 (UID)"), C("a2 UID FETCH 1 (UID)"),
                         S("* 1 FETCH (UID 2)"), S("a1 OK done"), S("a2 NO broken")},
                        {"2", "1"});
  ASSERT_FALSE(got.done);
  EXPECT_EQ(got.done.error(), "UID FETCH failed: NO broken");
  EXPECT_EQ(got.uids.size(), 1u);
}

}  // namespace
