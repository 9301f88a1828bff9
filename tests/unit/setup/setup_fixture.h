/*
 * Builds a SetupSheet against a FakeHost whose account storage is a fresh temporary folder, and
 * gives it verify and discover workers that block on a Gate until the test releases them. Tests
 * drive the sheet through SheetFixture's helpers: each event goes through handle_event and is
 * followed by a layout at the fixture's width and height, so geometry read after an event reflects
 * it. Background results arrive only when poll_until or settle call poll_setup_work. Verdict and
 * Found are shared with the worker threads under their own mutexes, so a test can choose an
 * outcome before releasing a gate.
 */
#pragma once
// A setup sheet on its own: a fake host holding the accounts in a storage
// folder, worker bodies the test releases, the window's texts, and a text
// renderer with fixed metrics.

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_text.h"
#include "ui/setup_sheet/setup_sheet.h"
#include "ui/shell/strings.h"
#include "zarn_ui/frame_waker.h"

namespace setup_test {

namespace fs = std::filesystem;
using mail::SetupField;

// Records what the sheet asks of its host instead of acting on it, so tests can assert on
// accounts, status text, sent engine requests and open/close counts.
class FakeHost : public mail::SetupHost {
 public:
  const mail::AccountList& accounts() const override { return list; }
  const mail::StorageLocation& storage() const override { return location; }
  bool has_engine() const override { return engine; }
  // With engine off, no request is recorded and nullopt is returned, which is how tests model a
  // mode without an engine.
  std::optional<mail::RequestId> send_request(mail::EngineRequest request) override {
    if (!engine) return std::nullopt;
    sent.push_back(std::move(request));
    return mail::new_request_id();
  }
  void set_status(std::string text) override { status = std::move(text); }
  // Saves and removals both replace the whole list; the separate counters let tests tell which
  // path ran.
  void adopt_saved_accounts(mail::AccountList l) override {
    list = std::move(l);
    ++saves;
  }
  void adopt_remaining_accounts(mail::AccountList l) override {
    list = std::move(l);
    ++removals;
  }
  void sheet_opened() override { ++opened; }
  void sheet_closed() override { ++closed; }

  mail::AccountList list;
  mail::StorageLocation location = mail::StorageLocation::none();
  bool engine = true;
  std::vector<mail::EngineRequest> sent;
  std::optional<std::string> status;
  // Start at zero per fixture; saves and removals count adopted lists, opened and closed count
  // sheet notifications.
  int saves = 0, removals = 0, opened = 0, closed = 0;
};

// Holds a worker until the test lets it finish (or its cancel flag is set).
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool released = false;
  std::atomic<int> calls{0};
  std::string thread_name;

  void release() {
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    cv.notify_all();
  }
  // Returns true once released and false as soon as cancel is seen. The thread name is read into
  // 16 bytes because Linux limits thread names to 15 characters plus the terminator. Nothing
  // notifies the condition variable when cancel flips, so the wait times out every 5 ms to recheck
  // it.
  bool pass(const std::atomic<bool>& cancel) {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::unique_lock lock(mutex);
    thread_name = name;
    ++calls;
    while (!released) {
      if (cancel.load()) return false;
      cv.wait_for(lock, std::chrono::milliseconds(5));
    }
    return true;
  }
};

// Builds a complete account from fixed settings, then overrides the id so tests can check that
// edits keep it.
inline mail::MailAccount account(const std::string& email, const std::string& id) {
  mail::AccountSettings s;
  s.display_name = "Ada";
  s.email = email;
  s.imap_host = "imap.example.org";
  s.smtp_host = "smtp.example.org";
  s.username = "ada";
  s.password = "secret";
  mail::MailAccount a = mail::new_account(s);
  a.id = id;
  return a;
}

class SheetFixture {
 public:
  // The real verification and discovery instead of the gated fakes.
  struct LiveWorkers {};

  // The delegated constructor first builds a sheet with the gated workers; this replaces it with
  // one using the live workers over the same storage location, then syncs it with the waker the
  // same way.
  explicit SheetFixture(LiveWorkers) : SheetFixture() {
    sheet = std::make_unique<mail::SetupSheet>(host, mail::SetupWorkers::live(host.location),
                                               zarn_ui::Theme::dark(), texts);
    zarn_ui::SyncContext ctx;
    ctx.waker = waker;
    sheet->sync(ctx);
  }

  // The folder name combines the process id with a per-process counter, so concurrent test
  // processes and successive fixtures never share storage; it is cleared and recreated so each
  // fixture starts empty.
  SheetFixture()
      : dir(fs::temp_directory_path() /
            ("mail-setup-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++))) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    host.location = mail::StorageLocation::directory(dir);
    mail::ensure_strings_in(texts);
    mail::SetupWorkers workers;
    // The lambdas hold copies of the shared pointers, so the gate and verdict stay alive as long
    // as a worker thread still holds the function. A cancelled wait yields an error result; vanish
    // makes the worker throw instead of returning.
    workers.verify = [verify_gate = verify_gate, verdict = verdict](
                         const mail::AccountSettings&,
                         const std::atomic<bool>& cancel) -> mail::VerifyOutcome {
      if (!verify_gate->pass(cancel)) return std::unexpected(std::string("cancelled"));
      std::lock_guard lock(verdict->mutex);
      if (verdict->vanish) throw std::runtime_error("gone");
      return verdict->outcome;
    };
    // Records every address looked up before checking vanish, so tests see lookups even when the
    // worker then throws. An unset provider means nothing was found.
    workers.discover =
        [gate = discover_gate, found = found](
            const std::string& email,
            const std::atomic<bool>& cancel) -> std::optional<mail::ProviderSettings> {
      if (!gate->pass(cancel)) return std::nullopt;
      std::lock_guard lock(found->mutex);
      found->emails.push_back(email);
      if (found->vanish) throw std::runtime_error("gone");
      return found->provider;
    };
    sheet =
        std::make_unique<mail::SetupSheet>(host, std::move(workers), zarn_ui::Theme::dark(), texts);
    zarn_ui::SyncContext ctx;
    ctx.waker = waker;
    sheet->sync(ctx);
  }
  // Both gates are released before the sheet is reset so a worker still parked in pass can return;
  // the folder removal uses the error_code overload so a failed cleanup cannot throw from the
  // destructor.
  ~SheetFixture() {
    verify_gate->release();
    discover_gate->release();
    sheet.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Lays the sheet out over the whole window at scale 1 with the fixed-metric text renderer.
  void lay_out() {
    zarn_ui::LayoutContext ctx{text, 1};
    sheet->apply_layout(zarn_ui::Rect{0, 0, width, height}, ctx);
  }
  void open_add() {
    // false selects add mode; the index is then unused here.
    sheet->open_setup(false, 0);
    lay_out();
  }
  void open_edit(std::size_t i) {
    sheet->open_setup(true, i);
    lay_out();
  }
  // Every event is followed by a layout so geometry and input rects are current for the next step.
  void send(const zarn_ui::Event& e) {
    zarn_ui::EventContext ctx;
    sheet->handle_event(e, ctx);
    lay_out();
  }
  void key(zarn_ui::Key k, bool shift = false) {
    zarn_ui::KeyPress p;
    p.key = k;
    p.mods.shift = shift;
    send(p);
  }
  // Types into the focused input one character at a time, as a keyboard would.
  void type(std::string_view s) {
    for (char c : s) send(zarn_ui::TextEvent{std::string(1, c)});
  }
  // A click is a press and a release at the same point.
  void click(zarn_ui::Point at) {
    send(zarn_ui::PointerPress{at});
    send(zarn_ui::PointerRelease{at});
  }
  void click(const zarn_ui::Rect& r) { click(r.center()); }
  // Focuses a field by clicking it, then replaces its text.
  void fill(SetupField field, std::string_view value) {
    // Focus moves through focus_field first, so any effect of leaving the previous field runs
    // before the new text is set.
    sheet->focus_field(static_cast<std::size_t>(field));
    sheet->set_field_text(field, value);
  }
  // Fills the six text inputs; the port inputs keep their defaults.
  void fill_valid(const std::string& email = "ada@mail.example.net") {
    fill(SetupField::DisplayName, "Ada");
    fill(SetupField::ImapHost, "imap.example.net");
    fill(SetupField::SmtpHost, "smtp.example.net");
    fill(SetupField::Email, email);
    fill(SetupField::Username, "ada");
    fill(SetupField::Password, "pw");
  }
  // Polls as the frame sync would until `done` holds (at most 5 s).
  template <typename F>
  bool poll_until(F done) {
    // At most 1000 rounds of 5 ms, about 5 s. done is checked again right after each poll so a
    // finished result skips the sleep.
    for (int i = 0; i < 1000 && !done(); ++i) {
      sheet->poll_setup_work();
      if (done()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    lay_out();
    return done();
  }
  // Succeeds once the sheet reports no pending verification or discovery work.
  bool settle() {
    return poll_until([&] { return !sheet->work_pending(); });
  }
  std::string field(SetupField f) const { return sheet->form().text(f); }

  // Shared with the verify worker; the default outcome is success.
  struct Verdict {
    std::mutex mutex;
    mail::VerifyOutcome outcome = std::expected<void, std::string>{};
    bool vanish = false;
  };
  // Shared with the discover worker; emails collects each looked-up address in call order.
  struct Found {
    std::mutex mutex;
    std::optional<mail::ProviderSettings> provider;
    std::vector<std::string> emails;
    bool vanish = false;
  };

  fs::path dir;
  FakeHost host;
  zarn_ui::I18nManager texts;
  testing_support::FakeText text;
  std::shared_ptr<zarn_ui::FrameWaker> waker = std::make_shared<zarn_ui::FrameWaker>();
  std::shared_ptr<Gate> verify_gate = std::make_shared<Gate>();
  std::shared_ptr<Gate> discover_gate = std::make_shared<Gate>();
  std::shared_ptr<Verdict> verdict = std::make_shared<Verdict>();
  std::shared_ptr<Found> found = std::make_shared<Found>();
  std::unique_ptr<mail::SetupSheet> sheet;
  // The default 1280 by 800 window puts the sheet's centre at 640, 400.
  float width = 1280, height = 800;

 private:
  // A function-local static so the header needs no separate definition.
  static int& counter() {
    static int n = 0;
    return n;
  }
};

}  // namespace setup_test
