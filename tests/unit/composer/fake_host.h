/*
 * Test doubles for the composer. Each ComposerHost override on FakeHost reads or writes one of its
 * public fields. A test presets the answers it needs, such as the selected account, the engine,
 * in-flight and queue flags, and the clock minute. Afterwards it inspects what the composer
 * recorded, stored, sent and reported. Attachment blobs live in a per-host TempDir, the file
 * chooser is a StandInPicker the test scripts, and poll_until drives code whose chooser answers on
 * another thread.
 */
#pragma once
// A composer host that keeps what the composer asked of it.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_text.h"
#include "ui/composer/composer.h"
#include "zarn_ui/pick_standin.h"

namespace composer_test {

namespace fs = std::filesystem;

inline mail::MailAccount account(std::string email = "ada@example.org") {
  mail::MailAccount a;
  a.id = email;
  a.settings.display_name = "Ada";
  a.settings.email = std::move(email);
  return a;
}

// A folder of its own under the test's temporary directory, removed after.
struct TempDir {
  fs::path path;
  // The pid keeps parallel test processes apart and the counter keeps several TempDirs in one
  // process apart, e.g. composer-test-<pid>-0, then composer-test-<pid>-1.
  TempDir() {
    path = fs::temp_directory_path() /
           ("composer-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  static int& counter() {
    static int n = 0;
    return n;
  }
};

class FakeHost : public mail::ComposerHost {
 public:
  std::optional<mail::MailAccount> selected = account();
  bool engine = true;
  bool in_flight = false;
  bool queue_ok = true;
  std::vector<mail::MailAction> recorded;
  std::map<mail::Uuid, mail::MessageRecord> stored;
  std::optional<mail::Uuid> editing;
  struct Send {
    mail::EngineRequest::Send request;
    mail::MessageRecord copy;
    std::optional<mail::Uuid> draft;
  };
  std::vector<Send> sends;
  std::vector<std::string> statuses;
  std::int64_t minute = 29000000;
  // Declared before store so the directory exists when store opens in it, and removed only after
  // store is destroyed, since members are destroyed in reverse order.
  TempDir blobs;
  qdoc::BlobStore store = qdoc::BlobStore::open_in(blobs.path);
  std::shared_ptr<zarn_ui::StandInPicker> picker = std::make_shared<zarn_ui::StandInPicker>();

  const mail::MailAccount* selected_account() const override {
    return selected ? &*selected : nullptr;
  }
  void record(mail::MailAction action) override { recorded.push_back(std::move(action)); }
  void store_message(mail::MessageRecord message) override { stored[message.id] = message; }
  std::optional<mail::Uuid> editing_draft() const override { return editing; }
  void set_editing_draft(std::optional<mail::Uuid> id) override { editing = id; }
  bool has_engine() const override { return engine; }
  bool send_in_flight() const override { return in_flight; }
  std::optional<mail::RequestId> begin_send(mail::EngineRequest::Send request,
                                            mail::MessageRecord copy,
                                            std::optional<mail::Uuid> draft) override {
    // With queue_ok false the send is refused without being recorded or marking a send in flight;
    // in_flight is never cleared here, so a test sees an accepted send as still running.
    if (!queue_ok) return std::nullopt;
    const mail::RequestId id = request.id;
    sends.push_back({std::move(request), std::move(copy), draft});
    in_flight = true;
    return id;
  }
  void set_status(std::string text) override { statuses.push_back(std::move(text)); }
  std::int64_t now_minute() const override { return minute; }
  const qdoc::BlobStore& blob_store() const override { return store; }
  std::shared_ptr<zarn_ui::FilePicker> file_picker() const override { return picker; }

  std::string status() const { return statuses.empty() ? "" : statuses.back(); }
};

// Polls until the chooser answered (it runs on its own thread).
template <typename Poll>
void poll_until(Poll poll, bool& done) {
  // At most 500 rounds with 2 ms sleeps, about a second of waiting; if done never turns true it
  // returns anyway and the caller's checks then fail.
  for (int i = 0; i < 500 && !done; ++i) {
    poll();
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace composer_test
