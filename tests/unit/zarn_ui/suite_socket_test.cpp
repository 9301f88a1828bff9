// The suite socket and its requests, over a real socket in a temporary folder.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "suite_fixture.h"

using namespace zarn_ui;
using testing_support::json;
using testing_support::SuiteHarness;

namespace {

// A client that speaks the wire directly: lines out, lines back.
class RawClient {
 public:
  // The path is copied into sun_path, leaving room for a terminating zero. A failed connect is
  // remembered in connected_ rather than reported.
  explicit RawClient(const std::filesystem::path& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { close(); }
  bool connected() const { return connected_; }
  // False when the server is gone.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL turns writing to a closed peer into an error return instead of SIGPIPE, so
      // send can report false. Partial writes loop until every byte is out.
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Half-closes the connection: the server sees end of input but can still write answers back.
  void stop_sending() { ::shutdown(fd_, SHUT_WR); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // The next answer line, or null when none came in time.
  json next(SuiteHarness& h) {
    std::optional<json> line;
    // Serves while polling so the answer can be produced. A complete buffered line is taken first;
    // otherwise a non-blocking recv adds whatever has arrived. Bytes after the newline stay
    // buffered for the next call.
    h.serve_until([&] {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        line = json::parse(buffer_.substr(0, nl));
        buffer_.erase(0, nl + 1);
        return true;
      }
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) buffer_.append(buf, static_cast<std::size_t>(n));
      return false;
    });
    // A timeout yields a null json.
    return line.value_or(json());
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  // Keeps the permission and special bits. lstat looks at the path itself, not at a link target.
  return st.st_mode & 07777;
}

}  // namespace

// The frame clears needs_layout first, so it being true afterwards comes from serving the request.
// The request id is echoed back, and an unknown address answers zarn.not_found.
TEST(SuiteSocket, ListsResourcesAndFindsOne) {
  SuiteHarness h;
  h.loop.run_frame(Clock::now());
  EXPECT_FALSE(h.loop.needs_layout());
  const json all = h.call({{"op", "resources"}, {"id", 4}});
  ASSERT_EQ(all.value("ok", false), true) << all;
  EXPECT_EQ(all["id"], 4);
  ASSERT_EQ(all["resources"].size(), 1u);
  EXPECT_EQ(all["resources"][0], zarn_actions::to_json(h.app.resources()[0]));
  EXPECT_TRUE(h.loop.needs_layout());  // the window shows what a request changed

  const json one = h.call({{"op", "resource"}, {"address", "demo.item:1"}});
  EXPECT_EQ(one["resource"]["label"], "First") << one;
  const json none = h.call({{"op", "resource"}, {"address", "demo.item:9"}});
  EXPECT_EQ(none["code"], "zarn.not_found") << none;
}

// The note runs through the registered handler, and the host reports it with origin suite-socket.
// The request's client becomes the context's app_id, and address#action becomes its detail.
TEST(SuiteSocket, InvokesActionsThroughTheHostAndRefusesBadOnes) {
  SuiteHarness h;
  const json ok = h.call({{"op", "invoke"},
                          {"address", "demo.root"},
                          {"action", "note"},
                          {"arguments", {{"text", "hello"}}},
                          {"client", "zarn-mail-cli"}});
  EXPECT_EQ(ok, (json{{"ok", true}}));
  EXPECT_EQ(h.document.get_string({"notes", "last"}), "hello");
  ASSERT_EQ(h.host.reports().size(), 1u);
  EXPECT_EQ(h.host.reports()[0].origin, "suite-socket");
  EXPECT_TRUE(h.host.reports()[0].changed);
  ASSERT_TRUE(h.seen_context);
  EXPECT_EQ(h.seen_context->app_id, "zarn-mail-cli");
  EXPECT_EQ(h.seen_context->detail, "demo.root#note");

  // Each case fails a different check: text over 16 characters, an unknown parameter, non-object
  // arguments, an unavailable action, an unknown action or address, a non-string address, an
  // undeclared operation type, and an invocation the app refuses.
  struct Case {
    json request;
    std::string code;
  } cases[] = {
      {{{"address", "demo.root"},
        {"action", "note"},
        {"arguments", {{"text", std::string(17, 'x')}}}},
       "zarn.invalid_arguments"},
      {{{"address", "demo.root"}, {"action", "note"}, {"arguments", {{"other", 1}}}},
       "zarn.invalid_arguments"},
      {{{"address", "demo.root"}, {"action", "note"}, {"arguments", "text"}},
       "zarn.invalid_arguments"},
      {{{"address", "demo.root"}, {"action", "wipe"}}, "zarn.unavailable"},
      {{{"address", "demo.root"}, {"action", "fly"}}, "zarn.not_found"},
      {{{"address", "demo.nowhere"}, {"action", "note"}}, "zarn.not_found"},
      {{{"address", 5}, {"action", "note"}}, "zarn.invalid_arguments"},
      {{{"address", "demo.item:1"}, {"action", "alien"}}, "zarn.unknown_type"},
      {{{"address", "demo.item:1"}, {"action", "refuse"}}, "zarn.not_handled"},
  };
  // Cases are taken by reference so op can be added to each request before it is sent.
  for (auto& c : cases) {
    c.request["op"] = "invoke";
    const json answer = h.call(c.request);
    EXPECT_EQ(answer.value("ok", true), false) << c.request;
    EXPECT_EQ(answer.value("code", ""), c.code) << c.request << " → " << answer;
  }
  // Nothing refused reached the document.
  EXPECT_EQ(h.document.get_string({"notes", "last"}), "hello");
  EXPECT_EQ(h.host.reports().size(), 1u);
}

// peek's answer is queued in begin_invocation, so it returns in the same call. fetch waits for the
// test to write answers, and its failure comes back with code, message and the request's id.
TEST(SuiteSocket, OperationsAreAnsweredWhenTheirResultIsReady) {
  SuiteHarness h;
  EXPECT_EQ(h.call({{"op", "invoke"}, {"address", "demo.item:1"}, {"action", "peek"}}),
            (json{{"ok", true}, {"value", "at once"}}));

  auto future = std::async(std::launch::async, [&] {
    return zarn_ui::suite_call(
        h.folder.socket(),
        {{"op", "invoke"}, {"address", "demo.item:1"}, {"action", "fetch"}, {"id", "f"}},
        std::chrono::seconds(3));
  });
  // begun already holds peek, so a size of 2 means fetch has begun. Five more serves with no
  // answer leave the client waiting and the request pending.
  ASSERT_TRUE(h.serve_until([&] { return h.app.begun.size() == 2; }));
  for (int i = 0; i < 5; ++i) h.serve();
  EXPECT_EQ(future.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  EXPECT_TRUE(h.requests.has_pending());

  // begun[1] is fetch's invocation id; the outcome's fields are ok, code, message and value.
  h.app.answers[h.app.begun[1]] = {false, "demo.failed", "the fetch failed", nullptr};
  h.serve_until(
      [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  const auto answer = future.get();
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(
      *answer,
      (json{{"ok", false}, {"code", "demo.failed"}, {"message", "the fetch failed"}, {"id", "f"}}));
  EXPECT_FALSE(h.requests.has_pending());
  EXPECT_TRUE(h.app.cancelled.empty());
}

// Closing the connection mid-operation cancels it. With a 50 ms harness timeout, an unanswered
// fetch gets zarn.timeout and is cancelled too.
TEST(SuiteSocket, AClientThatLeavesOrWaitsTooLongCancelsItsOperation) {
  {
    SuiteHarness h;
    RawClient client(h.folder.socket());
    client.send(R"({"op":"invoke","address":"demo.item:1","action":"fetch"})"
                "\n");
    ASSERT_TRUE(h.serve_until([&] { return h.app.begun.size() == 1; }));
    client.close();
    ASSERT_TRUE(h.serve_until([&] { return h.app.cancelled.contains(h.app.begun[0]); }));
    EXPECT_FALSE(h.requests.has_pending());
  }
  {
    SuiteHarness h(std::chrono::milliseconds(50));
    const json answer = h.call({{"op", "invoke"}, {"address", "demo.item:1"}, {"action", "fetch"}});
    EXPECT_EQ(answer.value("code", ""), "zarn.timeout") << answer;
    ASSERT_EQ(h.app.begun.size(), 1u);
    EXPECT_TRUE(h.app.cancelled.contains(h.app.begun[0]));
  }
}

// Offset 4 with page size 2 yields items 4 and 5 and next offset 6. Without page_size, the
// server's page allows all of DemoSearch's three hits.
TEST(SuiteSocket, SearchesThroughTheProvider) {
  SuiteHarness h;
  const json page = h.call({{"op", "search"},
                            {"query", "spatial"},
                            {"page_size", 2},
                            {"cursor", {{"generation", 7}, {"offset", 4}}}});
  ASSERT_EQ(page.value("ok", false), true) << page;
  EXPECT_EQ(page["provider"], "Demo");
  ASSERT_EQ(page["hits"].size(), 2u);
  EXPECT_EQ(page["hits"][0]["address"], "demo.item:4#open");
  EXPECT_EQ(page["hits"][1]["title"], "spatial 5");
  EXPECT_EQ(page["hits"][1]["kind_label"], "Demo item");
  EXPECT_EQ(page["next"], (json{{"generation", 7}, {"offset", 6}}));
  EXPECT_EQ(h.call({{"op", "search"}, {"query", "x"}})["hits"].size(), 3u);  // default page

  // A provider error maps to zarn.execution_failed. A non-string query, a page size of zero or
  // below, or a non-object cursor are invalid arguments.
  struct Case {
    json request;
    std::string code;
  } cases[] = {
      {{{"query", "broken"}}, "zarn.execution_failed"},
      {{{"query", 3}}, "zarn.invalid_arguments"},
      {{{"query", "x"}, {"page_size", 0}}, "zarn.invalid_arguments"},
      {{{"query", "x"}, {"page_size", -2}}, "zarn.invalid_arguments"},
      {{{"query", "x"}, {"cursor", "later"}}, "zarn.invalid_arguments"},
  };
  for (auto& c : cases) {
    c.request["op"] = "search";
    EXPECT_EQ(h.call(c.request).value("code", ""), c.code) << c.request;
  }
  // Without a provider, search answers zarn.not_found.
  h.app.searchable = false;
  EXPECT_EQ(h.call({{"op", "search"}, {"query", "x"}}).value("code", ""), "zarn.not_found");
}

TEST(SuiteSocket, BadLinesAreAnsweredAndTheConnectionStays) {
  SuiteHarness h;
  RawClient client(h.folder.socket());
  ASSERT_TRUE(client.connected());
  // Not JSON, JSON that is not an object, and an unknown op each get their own answer on the same
  // connection.
  client.send("nope\n[1,2]\n{\"op\":\"dance\"}\n");
  EXPECT_EQ(client.next(h).value("code", ""), "zarn.invalid_request");
  EXPECT_EQ(client.next(h).value("code", ""), "zarn.invalid_request");
  EXPECT_EQ(client.next(h).value("code", ""), "zarn.invalid_request");
  // A line over the cap is refused as a whole; the next one is served.
  client.send(std::string(max_request_bytes + 10, 'x'));
  // The newline ends the oversized line. The following request ends in \r\n and is still answered
  // with its id.
  client.send("\n{\"op\":\"resources\",\"id\":1}\r\n");
  const json too_long = client.next(h);
  EXPECT_EQ(too_long.value("message", ""), "the request is longer than 1 MiB") << too_long;
  const json fine = client.next(h);
  EXPECT_EQ(fine.value("ok", false), true) << fine;
  EXPECT_EQ(fine["id"], 1);
}

// After the client half-closes, the server keeps both the request and the connection. It does not
// cancel, and it sends the answer once the test supplies it.
TEST(SuiteSocket, AnswersAClientThatStoppedSending) {
  // As `printf '…\n' | nc -U` does: the request, end of input, then the wait.
  SuiteHarness h;
  RawClient client(h.folder.socket());
  client.send(R"({"op":"invoke","address":"demo.item:1","action":"fetch"})"
              "\n");
  client.stop_sending();
  ASSERT_TRUE(h.serve_until([&] { return h.app.begun.size() == 1; }));
  for (int i = 0; i < 5; ++i) h.serve();
  EXPECT_TRUE(h.app.cancelled.empty());
  h.app.answers[h.app.begun[0]] = {true, "", "", "fetched"};
  EXPECT_EQ(client.next(h), (json{{"ok", true}, {"value", "fetched"}}));
}

TEST(SuiteSocket, DropsAClientThatNeverReadsItsAnswers) {
  SuiteHarness h;
  RawClient client(h.folder.socket());
  // Each bad line earns an answer; the answers pile up unread until the
  // server gives up on the client instead of growing without end.
  const std::string lines(1 << 16, '\n');
  std::string burst;
  // lines holds 65536 characters, so the loop appends 32768 copies of "x\n", a 64 KiB burst of bad
  // lines. Up to 400 bursts are sent.
  for (std::size_t i = 0; i < lines.size(); i += 2) burst += "x\n";
  bool dropped = false;
  // send returns false only once the server has closed the connection.
  for (int i = 0; i < 400 && !dropped; ++i) dropped = !client.send(burst);
  EXPECT_TRUE(dropped);
}

TEST(SuiteSocket, IsPrivateAndSingle) {
  SuiteHarness h;
  // start gives the socket mode 0600 and its folder 0700.
  EXPECT_EQ(mode_of(h.folder.socket()), 0600u);
  EXPECT_EQ(mode_of(h.folder.socket_folder()), 0700u);

  auto second = SuiteSocket::start(h.folder.socket(), [] {});
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().find("another instance"), std::string::npos) << second.error();
  // The refusal left the running one alone.
  EXPECT_EQ(h.call({{"op", "resources"}}).value("ok", false), true);

  // Gone with the server, which stops although a client is still connected.
  RawClient idle(h.folder.socket());
  ASSERT_TRUE(idle.connected());
  h.socket.reset();
  EXPECT_FALSE(std::filesystem::exists(h.folder.socket()));
}

TEST(SuiteSocket, RefusesUnsafeFoldersAndReplacesStaleSockets) {
  testing_support::SuiteFolder folder;
  // The folder is made here with mode 0700, because this test starts servers without a harness.
  ASSERT_EQ(::mkdir(folder.socket_folder().c_str(), 0700), 0);

  // A socket file nobody listens on (its server died) is replaced.
  const int dead = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, folder.socket().c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(dead, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ::close(dead);
  {
    auto server = SuiteSocket::start(folder.socket(), [] {});
    EXPECT_TRUE(server) << server.error();
  }

  ::chmod(folder.socket_folder().c_str(), 0750);
  auto open_folder = SuiteSocket::start(folder.socket(), [] {});
  ASSERT_FALSE(open_folder);
  EXPECT_NE(open_folder.error().find("other users"), std::string::npos) << open_folder.error();
  ::chmod(folder.socket_folder().c_str(), 0700);

  {
    // A regular file at the socket path is refused rather than replaced.
    std::ofstream(folder.socket()) << "not a socket";
    auto file = SuiteSocket::start(folder.socket(), [] {});
    ASSERT_FALSE(file);
    EXPECT_NE(file.error().find("not a socket"), std::string::npos) << file.error();
  }
  // The 120-character name alone exceeds sun_path, which holds 108 bytes on Linux, so start fails.
  auto too_long = SuiteSocket::start(folder.socket_folder() / std::string(120, 'a'), [] {});
  EXPECT_FALSE(too_long);
}

// suite_socket_path builds runtime-dir/zarn/id.sock. It refuses an id with path parts such as
// "../evil" and fails when XDG_RUNTIME_DIR is unset. The variable is saved and restored
// afterwards.
TEST(SuiteSocket, PathComesFromTheRuntimeFolder) {
  const char* was = std::getenv("XDG_RUNTIME_DIR");
  const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(suite_socket_path("so.zarn.mail"),
            std::filesystem::path("/run/user/1000/zarn/so.zarn.mail.sock"));
  EXPECT_FALSE(suite_socket_path("../evil"));
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_FALSE(suite_socket_path("so.zarn.mail"));
  if (saved) ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
}
