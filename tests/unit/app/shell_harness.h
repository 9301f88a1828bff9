/*
 * Tests send engine results through engine->results and call frame(), which runs sync, layout and
 * frame end in that order. They then read the outcome through view(), reported() or the replicated
 * document, and change the view between frames through edit().
 */
#pragma once
// A MailApp driven frame by frame without a display: a channel-level fake
// engine, a minute clock the test moves, the replicated document the host
// would lend, and a storage folder for the account files and sync reports.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "concurrency/channel.h"
#include "model/accounts/accounts.h"
#include "model/record/stable_id.h"
#include "persist/persist.h"
#include "support/fake_text.h"
#include "ui/shell/mail_app.h"
#include "zarn_ui/frame_waker.h"

namespace shell_test {

namespace fs = std::filesystem;

// All settings but the email are fixed. A nonempty id replaces the one new_account gives, so tests
// can name accounts acct-1 and acct-2.
inline mail::MailAccount account(const std::string& email, const std::string& id = "") {
  mail::AccountSettings s;
  s.display_name = "Ada";
  s.email = email;
  s.imap_host = "imap.example.org";
  s.smtp_host = "smtp.example.org";
  s.username = "ada";
  mail::MailAccount a = mail::new_account(s);
  if (!id.empty()) a.id = id;
  return a;
}

// The id is derived from the Message-ID by stable_message_id, which the tests rely on to find the
// same message again. Subject and text embed the Message-ID, so "<one@x>" gives the subject
// "Subject <one@x>".
inline mail::MessageRecord message(const std::string& message_id, std::int64_t date,
                                   mail::FolderRole folder = mail::FolderRole::Inbox,
                                   bool read = false) {
  mail::MessageRecord m;
  m.message_id = message_id;
  m.id = mail::stable_message_id(message_id);
  m.from.email = "grace@example.org";
  m.subject = "Subject " + message_id;
  m.text = "Body of " + message_id;
  m.date = date;
  m.folder = folder;
  m.read = read;
  return m;
}

// The engine's far ends: the requests MailApp sent and a way to answer them.
struct FakeEngine {
  concurrency::Receiver<mail::EngineRequest> requests;
  concurrency::Sender<mail::EngineResult> results;

  // Makes two channels. The app's handle gets the request sender and the result receiver, and the
  // fake keeps the opposite ends.
  static std::pair<FakeEngine, mail::EngineHandle> make() {
    auto [req_tx, req_rx] = concurrency::make_channel<mail::EngineRequest>();
    auto [res_tx, res_rx] = concurrency::make_channel<mail::EngineResult>();
    return {FakeEngine{std::move(req_rx), std::move(res_tx)},
            mail::EngineHandle(std::move(req_tx), std::move(res_rx), true)};
  }

  // Drains without blocking: the loop stops at the first empty try_recv, so only requests already
  // sent are returned.
  std::vector<mail::EngineRequest> take() {
    std::vector<mail::EngineRequest> out;
    while (auto r = requests.try_recv()) out.push_back(std::move(*r));
    return out;
  }
};

struct Options {
  std::vector<mail::MailAccount> accounts{account("ada@example.org", "acct-1")};
  std::vector<mail::MessageRecord> messages;
  bool engine = true;
  // The minute the clock reports at start; tests move Harness::minute later.
  std::int64_t minute = 29000000;
  // The folder of the accounts' mail stores; none: no store is read.
  std::optional<fs::path> store_folder;
  mail::FileOpener opener;  // empty: the desktop's
  // What "mail-local.json" holds when the window starts; none: no file.
  std::optional<std::string> local_state;
};

class Harness {
 public:
  // The folder name joins the process id with a per-process counter, so no two harnesses share
  // files. Any leftover folder of that name is removed first.
  explicit Harness(Options options = {})
      : dir_(fs::temp_directory_path() /
             ("mail-shell-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    minute = options.minute;
    // Written before the app is made, so the app finds it at start.
    if (options.local_state) std::ofstream(dir_ / "mail-local.json") << *options.local_state;
    mail::StartupData data;
    data.accounts.entries = options.accounts;
    for (auto& m : options.messages) data.document.upsert(m);
    data.storage = mail::StorageLocation::directory(dir_);
    // Captures this and reads minute at each call, so a test's change shows at the next call.
    data.clock = [this] { return minute; };
    data.store_folder = options.store_folder;
    if (options.opener) data.opener = options.opener;
    if (options.engine) {
      auto [far, handle] = FakeEngine::make();
      engine.emplace(std::move(far));
      data.engine.emplace(std::move(handle));
    }
    app = std::make_unique<mail::MailApp>(std::move(data));
    // ctx keeps a pointer to replicated, and the clock captures this, so a Harness must stay where
    // it was built.
    ctx.document = &replicated;
    ctx.waker = waker;
    ctx.now = zarn_ui::Clock::now();
  }
  ~Harness() {
    // The app is destroyed before its storage folder is deleted. The error-code overload of
    // remove_all keeps the destructor from throwing.
    app.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // One frame: sync, then layout at the window size, then the frame ends.
  void frame(std::chrono::milliseconds later = std::chrono::milliseconds(16)) {
    // Advances the frame clock, 16 ms by default, before sync sees it.
    ctx.now += later;
    app->sync(ctx);
    lay_out();
    app->frame_finished();
  }

  void lay_out() {
    testing_support::FakeText text;
    // Fake text measurement needs no fonts. The layout is applied at the harness's width and
    // height, which tests may change before a frame.
    zarn_ui::LayoutContext layout{text, 1};
    app->build_layout(layout);
    app->apply_layout(zarn_ui::Rect{0, 0, width, height}, layout);
  }

  zarn_ui::EventResult send(const zarn_ui::Event& event) {
    zarn_ui::EventContext ectx;
    return app->handle_event(event, ectx);
  }
  zarn_ui::EventResult type(std::string text) { return send(zarn_ui::TextEvent{std::move(text)}); }
  zarn_ui::EventResult key(zarn_ui::Key key, zarn_ui::Modifiers mods = {}) {
    zarn_ui::KeyPress k;
    k.key = key;
    k.mods = mods;
    return send(k);
  }

  const mail::MailView& view() const { return app->view()->peek(); }
  // A borrow lets a test change the view outside a frame; the next frame() then acts on the
  // change.
  mail::ViewCell::Borrow edit() { return app->view()->borrow(); }

  // The status last reported for an account id ("started", "succeeded" …).
  std::optional<std::string> reported(const std::string& account_id) const {
    // Reads account-sync.json afresh on each call. A missing file, a parse failure (non-throwing
    // parse, which yields a non-object) or an unknown account id each give nullopt.
    std::ifstream in(dir_ / "account-sync.json");
    if (!in) return std::nullopt;
    auto doc = nlohmann::json::parse(in, nullptr, false);
    if (!doc.is_object() || !doc["accounts"].contains(account_id)) return std::nullopt;
    return doc["accounts"][account_id]["status"].get<std::string>();
  }

  const fs::path& dir() const { return dir_; }

  std::int64_t minute = 0;
  float width = 1280, height = 800;
  persist::Document replicated{"test-host"};
  std::shared_ptr<zarn_ui::FrameWaker> waker = std::make_shared<zarn_ui::FrameWaker>();
  zarn_ui::SyncContext ctx;
  std::optional<FakeEngine> engine;
  std::unique_ptr<mail::MailApp> app;

 private:
  // A function-local static, so the count starts at zero and is shared by every Harness in the
  // process.
  static int& counter() {
    static int n = 0;
    return n;
  }
  fs::path dir_;
};

}  // namespace shell_test
