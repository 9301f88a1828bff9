// A send through the live engine to an SMTP server that stops answering: on
// its own it ends at the request's deadline, and stopping the engine ends it
// at once whichever step it is stuck in.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "engine/worker/engine.h"
#include "fixture.h"
#include "smtp_server.h"

using namespace mail;
using testsupport::StallingSmtpServer;
using namespace std::chrono_literals;

namespace {

std::unique_ptr<StallingSmtpServer> start_server(StallingSmtpServer::Mode mode) {
  auto server = StallingSmtpServer::start(mode);
  if (!server) ADD_FAILURE() << server.error();
  if (!server) return nullptr;
  smtptest::trust((*server)->ca_file());
  return std::move(*server);
}

EngineRequest::Send send_request(const StallingSmtpServer& server) {
  DraftData d;
  d.to = "bob@example.net";
  d.subject = "never answered";
  d.body = std::string(4096, 'x');
  return {smtptest::account(server.port()), d, new_request_id()};
}

// The Failed message and whether Completed came, from the results so far.
struct Outcome {
  std::string failure;
  bool completed = false;
};
Outcome outcome_of(EngineHandle& engine) {
  Outcome out;
  for (const auto& r : engine.drain()) {
    if (auto* f = std::get_if<EngineResult::Failed>(&r.value)) out.failure = f->message;
    out.completed = out.completed || std::holds_alternative<EngineResult::Completed>(r.value);
  }
  return out;
}

bool wait_for(const std::function<bool()>& done, std::chrono::seconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

}  // namespace

TEST(StalledSend, StoppingTheEngineEndsASendWhereverTheServerStalls) {
  // Default limits: each wait may take a minute, so only stop() ends these
  // sends within the bound.
  for (auto mode : {StallingSmtpServer::Mode::Stall, StallingSmtpServer::Mode::Drip}) {
    SCOPED_TRACE(mode == StallingSmtpServer::Mode::Stall ? "message never answered"
                                                         : "EHLO answered a byte at a time");
    auto server = start_server(mode);
    ASSERT_TRUE(server);
    EngineHandle engine = start();
    ASSERT_TRUE(engine.is_live());
    ASSERT_TRUE(engine.submit(send_request(*server)));
    ASSERT_TRUE(wait_for([&] { return server->stalled(); }, 30s)) << "the send never got there";

    const auto before = std::chrono::steady_clock::now();
    engine.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    const Outcome out = outcome_of(engine);
    EXPECT_EQ(out.failure, shutting_down_text);
    EXPECT_TRUE(out.completed);
  }
}

TEST(StalledSend, ADrippingServerMeetsTheRequestDeadline) {
  // A byte every 200 ms keeps each single wait short but falls far behind
  // the byte rate the deadline asks for.
  auto server = start_server(StallingSmtpServer::Mode::Drip);
  ASSERT_TRUE(server);
  EngineLimits limits;
  limits.request = 2s;
  auto live = make_live_backend(limits);
  ASSERT_TRUE(live) << live.error();
  EngineHandle engine = start_with(std::move(*live));
  ASSERT_TRUE(engine.submit(send_request(*server)));
  Outcome out;
  ASSERT_TRUE(wait_for(
      [&] {
        const Outcome now = outcome_of(engine);
        if (!now.failure.empty()) out.failure = now.failure;
        out.completed = out.completed || now.completed;
        return out.completed;
      },
      60s));
  EXPECT_TRUE(server->stalled());
  EXPECT_EQ(out.failure, "connection timed out — the server didn't respond");
}
