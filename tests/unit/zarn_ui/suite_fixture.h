/*
 * Gives suite-socket tests a fixed application and a live socket. DemoSearch answers searches with
 * numbered synthetic hits. DemoApp exposes a scripted resource tree and records invocations and
 * cancellations. SuiteFolder owns the temporary directory, and SuiteHarness ties them to a
 * FrameLoop, an ActionHost and SuiteRequests. Requests are handled only when the test thread calls
 * serve, so clients must run on another thread, as while_serving and call arrange. host and loop
 * are built from members declared before them.
 */
#pragma once
// A running suite socket in a private temporary folder, served on the test's
// thread over a small application: a root resource with an action of a
// registered type (it writes its "text" argument into the document) and an
// item whose "fetch" operation is answered whenever the test says so.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <map>
#include <set>

#include "persist/persist.h"
#include "support/fake_text.h"
#include "zarn_actions/action_host.h"
#include "zarn_ui/frame_loop.h"
#include "zarn_ui/search.h"
#include "zarn_ui/suite_client.h"
#include "zarn_ui/suite_requests.h"
#include "zarn_ui/suite_socket.h"

namespace testing_support {

using nlohmann::json;

// Uses no index: it fails only for the query "broken", reports empty stats and treats every cursor
// as current.
class DemoSearch : public zarn_ui::SearchProvider {
 public:
  std::string name() const override { return "Demo"; }
  zarn_ui::SearchStats stats() const override { return {}; }
  bool cursor_is_current(const zarn_ui::SearchCursor&) const override { return true; }
  std::expected<zarn_ui::SearchPage, std::string> query_page(
      std::string_view query, std::optional<zarn_ui::SearchCursor> cursor, std::size_t page_size,
      std::size_t limit) const override {
    if (query == "broken") return std::unexpected("the index is locked");
    zarn_ui::SearchPage page;
    // One hit per requested slot, so the page size is visible in the answer.
    const std::size_t n = std::min({page_size, limit, std::size_t{3}});
    // The cursor offset shifts the numbering: offset 4 with page size 2 yields items 4 and 5 and a
    // next offset of 6.
    const std::size_t from = cursor ? cursor->offset : 0;
    for (std::size_t i = 0; i < n; ++i) {
      page.hits.push_back({"demo.item:" + std::to_string(from + i) + "#open",
                           std::string(query) + " " + std::to_string(from + i), "Demo item",
                           std::nullopt, std::nullopt, 1.0 / static_cast<double>(i + 1)});
    }
    // next is always set, with generation 7 and offset from + n, even when fewer hits came back.
    page.next = zarn_ui::SearchCursor{7, from + n};
    return page;
  }
  std::optional<zarn_actions::Resource> resolve(std::string_view) const override {
    return std::nullopt;
  }
};

// A widget that draws nothing. resource_lookup searches a freshly built tree, begin_invocation
// records accepted ids, and answers holds the outcome each id will report when polled.
class DemoApp : public zarn_ui::Widget {
 public:
  std::string_view type_name() const override { return "DemoApp"; }
  void apply_layout(const zarn_ui::Rect& b, zarn_ui::LayoutContext&) override { bounds_ = b; }
  void draw_with_presence(zarn_ui::DrawContext&) override {}
  zarn_ui::Rect bounds() const override { return bounds_; }

  std::vector<std::string> declared_operation_types() const override { return {"demo.operation"}; }
  std::vector<zarn_actions::Resource> resources() const override { return {tree()}; }
  std::optional<zarn_actions::Resource> resource_lookup(std::string_view address) const override {
    const zarn_actions::Resource root = tree();
    if (const auto* r = root.find(address)) return *r;
    return std::nullopt;
  }
  std::shared_ptr<zarn_ui::SearchProvider> search_provider() override {
    if (!searchable) return nullptr;
    return std::make_shared<DemoSearch>();
  }
  bool begin_invocation(const zarn_ui::Invocation& inv) override {
    // Refuses other operation types and the "refuse" payload. "now" queues its answer at once; any
    // other payload waits until a test fills answers.
    if (inv.operation_type != "demo.operation" || inv.payload.value("what", "") == "refuse") {
      return false;
    }
    begun.push_back(inv.id);
    if (inv.payload.value("what", "") == "now") answers[inv.id] = {true, "", "", "at once"};
    return true;
  }
  // Each outcome is handed out once and erased on reading, so a second poll for the same id gets
  // nothing.
  std::optional<zarn_ui::InvocationOutcome> invocation_result(std::string_view id) override {
    auto it = answers.find(std::string(id));
    if (it == answers.end()) return std::nullopt;
    auto out = it->second;
    answers.erase(it);
    return out;
  }
  // Only records the id, so tests can check that a departed or timed-out client cancelled its
  // operation.
  void cancel_invocation(std::string_view id) override { cancelled.insert(std::string(id)); }

  // Tests clear this to make search_provider return null.
  bool searchable = true;
  std::vector<std::string> begun;
  std::map<std::string, zarn_ui::InvocationOutcome> answers;
  std::set<std::string> cancelled;

 private:
  // Rebuilt on every call, so resources() and resource_lookup agree. The note text is limited to
  // 16 characters by its schema and bound to /text, and wipe is unavailable for the reason
  // offline.
  static zarn_actions::Resource tree() {
    using namespace zarn_actions;
    Resource root("demo.root", "demo.root", "Demo");
    root.with_action(
        ActionSpec("note", "Write a note", {"demo.action", json{{"text", ""}}})
            .with_param(ActionParam::with_schema(
                "text", "The note", json{{"type", "string"}, {"maxLength", 16}}, "/text")));
    root.with_action(ActionSpec("wipe", "Wipe everything", {"demo.action", json{{"text", ""}}})
                         .destructive()
                         .with_availability(Availability::unavailable_because(
                             "offline", "Nothing to wipe while offline")));
    Resource item("demo.item:1", "demo.item", "First");
    item.with_action(ActionSpec("fetch", "Fetch", {"demo.operation", json{{"what", "later"}}}));
    item.with_action(ActionSpec("peek", "Peek", {"demo.operation", json{{"what", "now"}}}));
    item.with_action(ActionSpec("refuse", "Refuse", {"demo.operation", json{{"what", "refuse"}}}));
    item.with_action(ActionSpec("alien", "Alien", {"other.operation", json::object()}));
    root.with_child(std::move(item));
    return root;
  }
  zarn_ui::Rect bounds_{};
};

// A private temporary folder holding the socket's folder.
class SuiteFolder {
 public:
  // mkdtemp fills in the XXXXXX in place and creates a directory only the owner can enter; the
  // zarn folder inside it is not created here.
  SuiteFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zarn-suite-XXXXXX").string();
    base_ = ::mkdtemp(pattern.data());
  }
  // Owner permissions are restored first so a mode a test changed cannot block removal; errors are
  // ignored.
  ~SuiteFolder() {
    std::error_code ec;
    std::filesystem::permissions(socket_folder(), std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(base_, ec);
  }
  std::filesystem::path base() const { return base_; }
  std::filesystem::path socket_folder() const { return base_ / "zarn"; }
  std::filesystem::path socket() const { return socket_folder() / "demo.sock"; }

 private:
  std::filesystem::path base_;
};

class SuiteHarness {
 public:
  // The timeout is given to SuiteRequests together with the app id; a test passes 50 ms to reach
  // zarn.timeout.
  explicit SuiteHarness(std::chrono::milliseconds timeout = std::chrono::seconds(60))
      : requests("org.zarn.Demo", timeout) {
    // The handler records the context it ran with and writes the text argument into notes/last, so
    // tests see both what the host passed and what changed.
    registry.register_type(
        "demo.action",
        [this](const json& value, ::persist::Document& doc, const zarn_actions::ActionContext& c)
            -> std::expected<void, zarn_actions::ActionError> {
          seen_context = c;
          doc.put_string({"notes", "last"}, value.value("text", ""));
          return {};
        });
    loop.set_action_host(&host);
    auto started = zarn_ui::SuiteSocket::start(folder.socket(), [] {});
    // A failed start fails the test and leaves socket empty.
    if (!started) ADD_FAILURE() << started.error();
    if (started) socket = std::move(*started);
  }

  // One serve, as the host's frame does.
  bool serve() {
    // The context comes from the loop at the current time, and suite_request_done runs only when a
    // request was handled, so idle serves leave the loop alone.
    zarn_ui::SyncContext ctx = loop.suite_context(zarn_ui::Clock::now());
    const bool handled = requests.serve(*socket, app, ctx);
    if (handled) loop.suite_request_done(ctx);
    return handled;
  }
  // Serves until `done` holds or two seconds pass.
  template <class Done>
  bool serve_until(Done done) {
    const auto end = zarn_ui::Clock::now() + std::chrono::seconds(2);
    while (!done()) {
      // The deadline is checked before each serve, and done() before that, so a condition that
      // already holds returns true without serving. The 2 ms sleep keeps polling from spinning.
      if (zarn_ui::Clock::now() > end) return false;
      serve();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // Runs `client` on another thread while this one serves; its result.
  template <class Client>
  auto while_serving(Client client) {
    // launch::async forces a separate thread. Serving stops once the future is ready or two
    // seconds pass, and get then blocks until the client returns either way.
    auto future = std::async(std::launch::async, std::move(client));
    serve_until(
        [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return future.get();
  }
  json call(const json& request) {
    auto answer = while_serving(
        [&] { return zarn_ui::suite_call(folder.socket(), request, std::chrono::seconds(3)); });
    // A transport failure becomes an object holding client_error, so tests can print it like any
    // answer.
    if (!answer) return json{{"client_error", answer.error().message}};
    return *answer;
  }

  SuiteFolder folder;
  DemoApp app;
  ::persist::Document document;
  zarn_actions::ActionRegistry registry;
  zarn_actions::ActionHost host{registry};
  FakeText text;
  zarn_ui::FrameLoop loop{app, text, &document};
  zarn_ui::SuiteRequests requests;
  // Empty if start failed; tests reset it to stop the server.
  std::unique_ptr<zarn_ui::SuiteSocket> socket;
  // Set by the demo.action handler; empty until an action has run.
  std::optional<zarn_actions::ActionContext> seen_context;
};

}  // namespace testing_support
