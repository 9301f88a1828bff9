/*
 * Tests the mail engine's worker. Requests submitted through an EngineHandle are handled one at a
 * time by a single Backend on a thread of its own, and results come back through the handle's wait
 * and drain. In these tests, each request ends with a Completed carrying its id, after a Failed
 * when the backend reported or threw an error. Test backends record overlapping calls, the
 * thread's name, their own destruction and stop, so the tests can check order, the thread's name
 * and that stopping or dropping the handle joins the worker. The offline backend's texts and the
 * live backend's checks made before any connection are covered too.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/worker/engine.h"

using namespace mail;

namespace {

// An account with the given password ("pw" by default); an empty one exercises the
// missing-password check.
AccountSettings account(std::string password = "pw") {
  AccountSettings a;
  a.email = "bob@example.com";
  a.imap_host = "127.0.0.1";
  a.imap_port = 1;  // nothing listens; a request that connects fails differently
  a.password = std::move(password);
  return a;
}

// A message with only a Message-ID, enough for requests that need to find it.
MessageRecord message() {
  MessageRecord r;
  r.message_id = "m@example.com";
  return r;
}

// Results up to and including the Completed of `id`.
std::vector<EngineResult> answers(EngineHandle& engine, RequestId id) {
  // Collects every result, other requests' included, until the Completed with this id. The loop
  // also ends if wait returns nothing.
  std::vector<EngineResult> out;
  while (auto r = engine.wait()) {
    out.push_back(std::move(*r));
    if (auto* c = std::get_if<EngineResult::Completed>(&out.back().value); c && c->id == id) break;
  }
  return out;
}

// Returns the first Failed. If there is none it throws, so the test fails instead of reading a
// result that isn't there.
const EngineResult::Failed& failed(const std::vector<EngineResult>& results) {
  for (const auto& r : results)
    if (auto* f = std::get_if<EngineResult::Failed>(&r.value)) return *f;
  throw std::runtime_error("no Failed result");
}

}  // namespace

TEST(RequestIds, AreRandomVersion4Uuids) {
  RequestId a = new_request_id(), b = new_request_id();
  EXPECT_NE(a, b);
  // In a version 4 UUID, the high nibble of byte 6 is 4 and the top two bits of byte 8 are binary
  // 10.
  EXPECT_EQ(a.bytes[6] >> 4, 4);
  EXPECT_EQ(a.bytes[8] >> 6, 2);
}

TEST(RequestKinds, AreTheVariantPositions) {
  EXPECT_EQ(EngineRequest(EngineRequest::Move{}).kind(), RequestKind::Move);
  // A kind or tag is the index of the alternative in its variant: OAuthSignIn is 6, Completed is 6
  // and Connected is 0. Reordering the alternatives changes these numbers.
  EXPECT_EQ(static_cast<int>(EngineRequest(EngineRequest::OAuthSignIn{}).kind()), 6);
  EXPECT_EQ(EngineResult(EngineResult::Completed{}).tag(), 6u);
  EXPECT_EQ(EngineResult(EngineResult::Connected{}).tag(), 0u);
}

TEST(OfflineBackend, AnswersEveryRequestWithItsTextThenCompleted) {
  EngineHandle engine = start_with(std::make_unique<OfflineBackend>());
  EXPECT_FALSE(engine.is_live());
  struct Case {
    EngineRequest request;
    std::string operation, message;
  };
  // One id serves every case: each case is read up to its Completed before the next is submitted.
  const RequestId id = new_request_id();
  std::vector<Case> cases;
  cases.push_back(
      {EngineRequest::Connect{account(), id}, "offline",
       "IMAP is unavailable for bob@example.com; rebuild with the live mail backend to connect"});
  cases.push_back({EngineRequest::Refresh{account(), id, FolderRole::Archive}, "offline",
                   "Cannot refresh Archive for bob@example.com while IMAP is offline"});
  cases.push_back({EngineRequest::SyncFlags{account(), message(), id}, "offline",
                   "Local change saved; it was not synchronized to IMAP"});
  cases.push_back({EngineRequest::Move{account(), message(), FolderRole::Trash, id}, "offline",
                   "Local change saved; it was not synchronized to IMAP"});
  cases.push_back({EngineRequest::Purge{account(), message(), id}, "offline",
                   "Local change saved; it was not synchronized to IMAP"});
  cases.push_back(
      {EngineRequest::OAuthSignIn{"x@gmail.com", "x@gmail.com", OAuthProvider::Google, id}, "oauth",
       "OAuth sign-in for x@gmail.com requires the live build"});
  for (auto& c : cases) {
    const RequestKind kind = c.request.kind();
    ASSERT_TRUE(engine.submit(c.request));
    auto results = answers(engine, id);
    ASSERT_EQ(results.size(), 2u);
    auto& f = std::get<EngineResult::Failed>(results[0].value);
    EXPECT_EQ(f.kind, kind);
    EXPECT_EQ(f.id, id);
    EXPECT_EQ(f.operation, c.operation);
    EXPECT_EQ(f.message, c.message);
    auto& done = std::get<EngineResult::Completed>(results[1].value);
    EXPECT_EQ(done.kind, kind);
  }
}

namespace {
// Records the order in which requests are handled; the first one is slow.
class SlowBackend final : public Backend {
 public:
  // active counts handle calls in progress, and overlapped is set as soon as a second starts
  // before the first has ended.
  std::atomic<int> active{0};
  std::atomic<bool> overlapped{false};
  void handle(EngineRequest request, const ResultSender& results) override {
    if (++active > 1) overlapped = true;
    auto& r = std::get<EngineRequest::Refresh>(request.value);
    // The 100 ms pause on Inbox gives a worker that ran requests at once the time to start Junk or
    // Sent alongside it.
    if (r.folder == FolderRole::Inbox) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (r.folder == FolderRole::Junk) {
      // Decremented before the throw, since the throw skips the decrement at the end.
      --active;
      throw std::runtime_error("backend bug");
    }
    results.send(EngineResult::Refreshed{r.folder, r.id, r.account.email, {}});
    --active;
  }
  bool is_live() const override { return false; }
};
}  // namespace

TEST(Worker, HandlesRequestsOneAtATimeInOrderAndSurvivesErrors) {
  auto backend = std::make_unique<SlowBackend>();
  SlowBackend* b = backend.get();
  EngineHandle engine = start_with(std::move(backend));
  const RequestId first = new_request_id(), broken = new_request_id(), second = new_request_id();
  ASSERT_TRUE(engine.submit(EngineRequest::Refresh{account(), first, FolderRole::Inbox}));
  ASSERT_TRUE(engine.submit(EngineRequest::Refresh{account(), broken, FolderRole::Junk}));
  ASSERT_TRUE(engine.submit(EngineRequest::Refresh{account(), second, FolderRole::Sent}));
  auto results = answers(engine, second);
  // Two results per request: Refreshed and Completed for Inbox and Sent, Failed and Completed for
  // the throw. The Failed names the operation "fetch" and the exception's text.
  ASSERT_EQ(results.size(), 6u);
  EXPECT_EQ(result_name(results[0]), "Refreshed");
  EXPECT_EQ(results[0].id(), first);
  EXPECT_EQ(result_name(results[1]), "Completed");
  EXPECT_EQ(results[1].id(), first);
  EXPECT_EQ(result_name(results[2]), "Failed");
  EXPECT_EQ(std::get<EngineResult::Failed>(results[2].value).operation, "fetch");
  EXPECT_EQ(std::get<EngineResult::Failed>(results[2].value).message, "backend bug");
  EXPECT_EQ(result_name(results[3]), "Completed");
  EXPECT_EQ(results[3].id(), broken);
  EXPECT_EQ(result_name(results[4]), "Refreshed");
  EXPECT_EQ(results[4].id(), second);
  EXPECT_EQ(result_name(results[5]), "Completed");
  EXPECT_FALSE(b->overlapped);
  // Nothing is left after the last Completed.
  EXPECT_TRUE(engine.drain().empty());
}

TEST(LiveBackend, AnEmptyPasswordFailsBeforeAnyConnection) {
  auto live = make_live_backend();
  ASSERT_TRUE(live) << live.error();
  EngineHandle engine = start_with(std::move(*live));
  EXPECT_TRUE(engine.is_live());
  const RequestId id = new_request_id();
  // An empty password is refused before any connection is tried, so the failure is "connect" with
  // this message rather than a socket error.
  ASSERT_TRUE(engine.submit(EngineRequest::Connect{account(""), id}));
  auto results = answers(engine, id);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(failed(results).operation, "connect");
  EXPECT_EQ(failed(results).message, "no password set for this account");
}

TEST(LiveBackend, SignInNeedsTheProviderClientId) {
  // Removing the variable makes the test independent of the environment it runs in.
  unsetenv("ZARN_MAIL_MICROSOFT_CLIENT_ID");
  auto live = make_live_backend();
  ASSERT_TRUE(live) << live.error();
  EngineHandle engine = start_with(std::move(*live));

  const RequestId sign_in = new_request_id();
  ASSERT_TRUE(engine.submit(EngineRequest::OAuthSignIn{"x@outlook.com", "x@outlook.com",
                                                       OAuthProvider::Microsoft, sign_in}));
  auto results = answers(engine, sign_in);
  EXPECT_EQ(failed(results).operation, "oauth");
  EXPECT_EQ(failed(results).message, "set ZARN_MAIL_MICROSOFT_CLIENT_ID to sign in");
}

TEST(EngineHandle, SubmitFailsOnceTheWorkerIsGone) {
  // The handle is built from channels by hand, so the test can drop the request receiver itself.
  auto [tx, rx] = concurrency::make_channel<EngineRequest>();
  auto [rtx, rrx] = concurrency::make_channel<EngineResult>();
  EngineHandle engine(std::move(tx), std::move(rrx), false);
  { auto gone = std::move(rx); }
  EXPECT_FALSE(engine.submit(EngineRequest::Connect{account(), new_request_id()}));
}

namespace {
// Notes the worker thread's name and when the worker lets go of it.
class WatchedBackend final : public Backend {
 public:
  WatchedBackend(std::shared_ptr<std::atomic<bool>> gone, std::shared_ptr<std::string> name)
      : gone_(std::move(gone)), name_(std::move(name)) {}
  // Sets the shared flag when the worker lets go of the backend, so the test can tell whether the
  // worker was joined.
  ~WatchedBackend() override { *gone_ = true; }
  void handle(EngineRequest, const ResultSender&) override {
    // Linux thread names are at most 16 bytes with the NUL, so 32 bytes is enough, and the zeroed
    // buffer stays terminated.
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    *name_ = buf;
  }
  bool is_live() const override { return false; }

 private:
  std::shared_ptr<std::atomic<bool>> gone_;
  std::shared_ptr<std::string> name_;
};
}  // namespace

TEST(Worker, RunsOnTheMailEngineThreadAndEndsWhenTheHandleIsDropped) {
  auto gone = std::make_shared<std::atomic<bool>>(false);
  auto name = std::make_shared<std::string>();
  {
    EngineHandle engine = start_with(std::make_unique<WatchedBackend>(gone, name));
    const RequestId id = new_request_id();
    ASSERT_TRUE(engine.submit(EngineRequest::Purge{account(), message(), id}));
    auto results = answers(engine, id);
    // The backend sends nothing, so the worker's Completed is the only result.
    ASSERT_EQ(results.size(), 1u);  // a success: only Completed
    EXPECT_EQ(std::get<EngineResult::Completed>(results[0].value).kind, RequestKind::Purge);
    EXPECT_EQ(*name, "mail-engine");
    EXPECT_FALSE(*gone);
  }
  // The worker was joined, not left to finish on its own.
  EXPECT_TRUE(*gone);
}

namespace {
// Holds each request as a server that never answers would, until the engine
// is stopped.
class StuckBackend final : public Backend {
 public:
  explicit StuckBackend(std::shared_ptr<std::atomic<bool>> gone) : gone_(std::move(gone)) {}
  ~StuckBackend() override { *gone_ = true; }

  // Counts the request and wakes wait_started, then blocks until stop sets stopped_. After that it
  // answers Failed with shutting_down_text.
  void handle(EngineRequest request, const ResultSender& results) override {
    std::unique_lock lock(mutex_);
    ++started_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return stopped_; });
    results.send(EngineResult::Failed{request.kind(), request.id(), "fetch",
                                      std::string(shutting_down_text)});
  }
  void stop() override {
    // Setting stopped_ under the same mutex means handle cannot miss the wake between checking its
    // predicate and waiting.
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }
  bool is_live() const override { return false; }

  // Waits until `n` requests were taken up.
  void wait_started(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_ >= n; });
  }

 private:
  std::shared_ptr<std::atomic<bool>> gone_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0;
  bool stopped_ = false;
};
}  // namespace

TEST(EngineHandle, StopCancelsTheRequestInHandAndJoinsTheWorker) {
  auto gone = std::make_shared<std::atomic<bool>>(false);
  auto backend = std::make_unique<StuckBackend>(gone);
  StuckBackend* stuck = backend.get();
  EngineHandle engine = start_with(std::move(backend));
  const RequestId id = new_request_id();
  ASSERT_TRUE(engine.submit(EngineRequest::Refresh{account(), id, FolderRole::Inbox}));
  // Waiting until the request is in hand makes stop cancel a request in progress, not one that has
  // not started.
  stuck->wait_started(1);

  engine.stop();
  // gone is set by the backend's destructor, so it is true only once the worker has ended and
  // released the backend.
  EXPECT_TRUE(*gone);  // stop returned only after the worker had ended
  EXPECT_FALSE(engine.submit(EngineRequest::Refresh{account(), id, FolderRole::Inbox}));
  // What the worker answered before it ended is still there.
  std::vector<std::string> names;
  for (const auto& r : engine.drain()) names.emplace_back(result_name(r));
  // The stuck backend's Failed and the worker's Completed both stay readable after stop.
  EXPECT_EQ(names, (std::vector<std::string>{"Failed", "Completed"}));
  engine.stop();  // a second stop does nothing
}

TEST(EngineHandle, ResultNotifyRunsOnTheWorkerForEachResultPosted) {
  auto handle = mail::start_with(std::make_unique<mail::OfflineBackend>());
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::thread::id> callers;
  // The callback records which thread calls it and wakes the test; the mutex guards callers
  // between the worker and the test.
  handle.set_result_notify([&] {
    std::lock_guard lock(mutex);
    callers.push_back(std::this_thread::get_id());
    arrived.notify_all();
  });
  mail::EngineRequest::Connect connect;
  connect.id = mail::new_request_id();
  ASSERT_TRUE(handle.submit(connect));
  std::unique_lock lock(mutex);
  // The offline backend answers Failed, then the worker adds Completed.
  ASSERT_TRUE(
      arrived.wait_for(lock, std::chrono::seconds(10), [&] { return callers.size() >= 2; }));
  // Each call came from the worker thread, never from the test's own.
  for (const auto& id : callers) EXPECT_NE(id, std::this_thread::get_id());
  lock.unlock();
  EXPECT_EQ(handle.drain().size(), 2u);
}
