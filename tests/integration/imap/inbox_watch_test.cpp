// The Inbox watched while another client acts on a real Dovecot: new mail,
// flags and expunges reach the engine's results without a refresh, over IDLE
// and by polling where the server offers no IDLE; the IDLE is renewed; a
// connection the server ends is opened again; a refused sign-in stops the
// watch; removing the account or stopping the engine ends it at once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "dovecot_server.h"
#include "engine/worker/engine.h"
#include "imap_probe.h"
#include "net/tls/tls.h"

using namespace mail;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

class InboxWatch : public ::testing::Test {
 protected:
  void TearDown() override {
    // Ends the engine and its threads first, while the CA variable they may still read is set.
    engine.reset();
    unsetenv(tls::extra_ca_env);
  }

  // Unlike the other fixtures, the server starts per test. This lets each test choose the server's
  // shape and the watch timings handed to the backend.
  void start(testsupport::DovecotShape shape = {}, WatchTimes times = {}) {
    testsupport::DovecotOptions options;
    options.shape = shape;
    auto s = testsupport::DovecotServer::start(options);
    ASSERT_TRUE(s) << s.error();
    server = std::move(*s);
    setenv(tls::extra_ca_env, server->ca_file().c_str(), 1);
    auto backend = make_live_backend(EngineLimits{}, nullptr, fs::path(server->dir()) / "store", times);
    ASSERT_TRUE(backend) << backend.error();
    engine.emplace(start_with(std::move(*backend)));
  }

  AccountSettings account() const {
    AccountSettings a;
    a.email = "bob@example.com";
    a.imap_host = "127.0.0.1";
    a.imap_port = server->port();
    a.username = server->user();
    a.password = server->password();
    return a;
  }

  // Connects the account (which starts its watch) and waits for the answer.
  void connect() {
    EngineRequest::Connect request{account(), new_request_id()};
    // The id is read before the request is moved into submit.
    const RequestId id = request.id;
    ASSERT_TRUE(engine->submit(std::move(request)));
    auto done = wait_for([&](const EngineResult& r) {
      return std::holds_alternative<EngineResult::Completed>(r.value) && r.id() == id;
    });
    ASSERT_TRUE(done) << "the connect was not answered";
    // Checks every result gathered so far, including those that came before the Completed; any
    // Failed stops the test with its message.
    for (const auto& r : seen)
      ASSERT_FALSE(std::holds_alternative<EngineResult::Failed>(r.value))
          << std::get<EngineResult::Failed>(r.value).message;
  }

  // The first result from now on that `match` accepts, waiting at most `limit`.
  std::optional<EngineResult> wait_for(const std::function<bool(const EngineResult&)>& match,
                                       std::chrono::milliseconds limit = 20s) {
    const auto give_up = Clock::now() + limit;
    for (;;) {
      // Everything drained is appended to seen, and checked persists across calls. A result looked
      // at by one wait_for is therefore never offered to a later one, even if that one would have
      // matched.
      for (auto& r : engine->drain()) seen.push_back(std::move(r));
      for (; checked < seen.size(); ++checked)
        if (match(seen[checked])) return seen[checked++];
      if (Clock::now() >= give_up) return std::nullopt;
      // Drains every 20 ms until the deadline.
      std::this_thread::sleep_for(20ms);
    }
  }

  // Waits for the watch to hand on stored messages with each of these subjects.
  std::vector<MessageRecord> wait_for_messages(std::set<std::string> subjects,
                                               std::chrono::milliseconds limit = 20s) {
    std::vector<MessageRecord> out;
    wait_for(
        [&](const EngineResult& r) {
          // Subjects are erased as they are found, so messages spread over several Stored results
          // still add up. On timeout, out holds only those found so far.
          const auto* stored = std::get_if<EngineResult::Stored>(&r.value);
          if (stored == nullptr) return false;
          for (const auto& m : stored->messages)
            if (subjects.erase(m.subject) > 0) out.push_back(m);
          return subjects.empty();
        },
        limit);
    return out;
  }

  std::optional<EngineResult> wait_for_flags(const Uuid& id, bool read, bool starred) {
    return wait_for([&](const EngineResult& r) {
      const auto* stored = std::get_if<EngineResult::Stored>(&r.value);
      if (stored == nullptr) return false;
      for (const auto& m : stored->changed)
        if (m.id == id && m.read == read && m.starred == starred) return true;
      return false;
    });
  }

  std::optional<EngineResult> wait_for_removal(const Uuid& id) {
    return wait_for([&](const EngineResult& r) {
      const auto* stored = std::get_if<EngineResult::Stored>(&r.value);
      return stored != nullptr &&
             std::find(stored->removed.begin(), stored->removed.end(), id) != stored->removed.end();
    });
  }

  testsupport::ImapProbe other_client() {
    return testsupport::ImapProbe(server->port(), server->user(), server->password());
  }

  void deliver(testsupport::ImapProbe& other, const std::string& subject) {
    other.append("INBOX", "()", testsupport::plain_message(subject, subject + "@example.com"));
  }

  std::unique_ptr<testsupport::DovecotServer> server;
  std::optional<EngineHandle> engine;
  std::vector<EngineResult> seen;
  std::size_t checked = 0;
};

struct Shape {
  const char* name;
  testsupport::DovecotShape shape;
  WatchTimes times;
};

// Runs each test once per Shape; the Shape's name becomes the test name's suffix.
class WatchedChanges : public InboxWatch, public ::testing::WithParamInterface<Shape> {};

TEST_P(WatchedChanges, NewMailFlagsAndExpungesFromAnotherClientArrive) {
  start(GetParam().shape, GetParam().times);
  connect();
  auto other = other_client();

  // Two in a row: the second may come while the first is being taken in.
  deliver(other, "first");
  // Delivered right after the first, without waiting for it to arrive.
  deliver(other, "second");
  auto arrived = wait_for_messages({"first", "second"});
  ASSERT_EQ(arrived.size(), 2u) << "new mail did not arrive";
  // The order of arrival is not assumed, so the record is picked by subject.
  const MessageRecord& first = arrived[0].subject == "first" ? arrived[0] : arrived[1];
  EXPECT_EQ(first.folder, FolderRole::Inbox);
  EXPECT_FALSE(first.read);
  EXPECT_TRUE(first.location.known());

  other.on_message("INBOX", "first@example.com", "UID STORE", "+FLAGS (\\Seen \\Flagged)");
  EXPECT_TRUE(wait_for_flags(first.id, true, true)) << "the flags set elsewhere did not arrive";

  other.on_message("INBOX", "first@example.com", "UID STORE", "+FLAGS (\\Deleted)");
  other.on_message("INBOX", "first@example.com", "UID EXPUNGE");
  // The message is marked \Deleted and expunged by the other client; its id must then appear in a
  // Stored result's removed list.
  EXPECT_TRUE(wait_for_removal(first.id)) << "the expunge did not arrive";
}

WatchTimes polling_fast() {
  WatchTimes t;
  // A 300 ms poll lets the server without IDLE show each change well within the 20 s wait.
  t.poll = 300ms;
  return t;
}

INSTANTIATE_TEST_SUITE_P(
    Dovecot, WatchedChanges,
    ::testing::Values(Shape{"IdleWithQresync", {}, {}},
                      Shape{"IdleWithoutCondstore", {.no_condstore = true}, {}},
                      Shape{"PollWithoutIdle", {.no_idle = true}, polling_fast()}),
    [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

TEST_F(InboxWatch, KeepsHearingNewsAcrossRenewedIdles) {
  WatchTimes times;
  // With renewals every 200 ms, the one-second sleep below spans about five IDLEs ended and issued
  // again.
  times.renew = 200ms;
  start({}, times);
  connect();
  std::this_thread::sleep_for(1s);  // several IDLEs ended and issued again
  auto other = other_client();
  deliver(other, "after renewals");
  EXPECT_EQ(wait_for_messages({"after renewals"}).size(), 1u);
}

TEST_F(InboxWatch, ReconnectsAfterTheServerEndsTheConnection) {
  start();
  connect();
  {
    auto other = other_client();
    deliver(other, "before");
    ASSERT_EQ(wait_for_messages({"before"}).size(), 1u);
  }
  // Ends the engine's connection from the server side; the watch must open a new one within 30 s
  // to see "after".
  ASSERT_TRUE(server->kick()) << "doveadm kick failed";
  auto other = other_client();
  deliver(other, "after");
  EXPECT_EQ(wait_for_messages({"after"}, 30s).size(), 1u) << "no reconnect";
}

TEST_F(InboxWatch, ARefusedSignInStopsTheWatch) {
  start();
  connect();
  {
    auto other = other_client();
    deliver(other, "watched");
    ASSERT_EQ(wait_for_messages({"watched"}).size(), 1u);
  }
  ASSERT_TRUE(server->set_password("changed elsewhere"));
  // The password changed first, so the sign-in after the kick is refused; the watch must then stop
  // with a sign-in error.
  ASSERT_TRUE(server->kick());
  auto stopped = wait_for(
      [](const EngineResult& r) {
        return std::holds_alternative<EngineResult::WatchStopped>(r.value);
      },
      30s);
  ASSERT_TRUE(stopped) << "the watch did not stop";
  const auto& why = std::get<EngineResult::WatchStopped>(stopped->value);
  EXPECT_EQ(why.email, "bob@example.com");
  EXPECT_TRUE(needs_sign_in(why.error)) << why.message;
}

TEST_F(InboxWatch, RemovingTheAccountEndsItsWatchAtOnce) {
  start();
  connect();
  auto other = other_client();
  deliver(other, "watched");
  ASSERT_EQ(wait_for_messages({"watched"}).size(), 1u);

  const auto began = Clock::now();
  // forget_account must return within 5 s. After it, a new message must not show up within the 3 s
  // that follow.
  engine->forget_account("bob@example.com");
  EXPECT_LT(Clock::now() - began, 5s) << "the watch did not end at once";
  deliver(other, "not watched");
  EXPECT_TRUE(wait_for_messages({"not watched"}, 3s).empty()) << "the watch went on";
}

TEST_F(InboxWatch, StoppingTheEngineWhileIdlingIsPrompt) {
  start();
  connect();
  auto other = other_client();
  deliver(other, "watched");
  ASSERT_EQ(wait_for_messages({"watched"}).size(), 1u);
  std::this_thread::sleep_for(200ms);  // back in IDLE

  const auto began = Clock::now();
  engine->stop();
  // NB: an IDLE wait that nothing ended would hold the engine forever.
  EXPECT_LT(Clock::now() - began, 5s);
  // Every sender of results is gone with the engine's threads.
  while (engine->wait()) {
  }
}

}  // namespace
