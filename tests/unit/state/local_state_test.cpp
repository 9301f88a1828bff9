/*
 * Tests the per-user local state file: where it lives for each StorageLocation, and how
 * load_compose_format reads the compose format, the new-mail notice switch, the window size and
 * the last folder from its JSON. It also tests how save_compose_format and save_window_state write
 * the file back. The loaded LocalState is the shared state: a save compares against it, writes
 * only on change, and updates it only when the write succeeded. Saves return an optional status
 * message that is empty on success. The last tests cover report_sync_status, which records each
 * account's sync status in a JSON file and logs a warning when it cannot.
 */
#include "model/accounts/local_state.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>

#include "accounts/sync_reporter.h"
#include "log/log.h"
#include "temp_dir.h"

using namespace mail;
using mail_test::TempDir;
namespace fs = std::filesystem;

namespace {
// Reads the whole file as bytes; a missing file yields an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// Writes the text as bytes over any existing file; the temporary stream flushes and closes at the
// end of the statement.
void write_file(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}
}  // namespace

TEST(LocalState, PathFollowsTheStorageLocation) {
  TempDir dir;
  EXPECT_EQ(local_state_path(StorageLocation::directory(dir.path())),
            dir.path() / "mail-local.json");
  // StorageLocation::none has no file at all, so there is nothing to read or write.
  EXPECT_FALSE(local_state_path(StorageLocation::none()));
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  // The default root lies under XDG_CONFIG_HOME, in the app's own subfolder; the variable is unset
  // afterwards so other tests see the usual environment.
  EXPECT_EQ(local_state_path(StorageLocation::default_root()),
            dir.path() / "zarn" / "mail-local.json");
  ::unsetenv("XDG_CONFIG_HOME");
}

TEST(LocalState, LoadReadsOnlyTheExactTextValue) {
  // Only the exact string "text" selects plain text. Wrong case, other strings, non-strings,
  // another key, a top-level array, truncated JSON and an empty file all fall back to HTML.
  struct Case {
    const char* content;  // nullptr: no file
    ComposeFormat expected;
  } cases[] = {
      {nullptr, ComposeFormat::Html},
      {R"({"compose_format":"text"})", ComposeFormat::PlainText},
      {R"({"compose_format":"text","theme":"dark"})", ComposeFormat::PlainText},
      {R"({"compose_format":"TEXT"})", ComposeFormat::Html},
      {R"({"compose_format":"html"})", ComposeFormat::Html},
      {R"({"compose_format":"markdown"})", ComposeFormat::Html},
      {R"({"compose_format":1})", ComposeFormat::Html},
      {R"({"other":"text"})", ComposeFormat::Html},
      {R"(["text"])", ComposeFormat::Html},
      {R"({"compose_format":"text")", ComposeFormat::Html},
      {"", ComposeFormat::Html},
  };
  // A fresh directory per case keeps one case's file from leaking into the next.
  for (const auto& c : cases) {
    TempDir dir;
    if (c.content) write_file(dir.path() / "mail-local.json", c.content);
    auto state = load_compose_format(StorageLocation::directory(dir.path()));
    EXPECT_EQ(state.remembered, c.expected) << (c.content ? c.content : "(none)");
  }
  EXPECT_EQ(load_compose_format(StorageLocation::none()).remembered, ComposeFormat::Html);
}

TEST(LocalState, NewMailNoticesAreOffOnlyForFalse) {
  // Only the JSON boolean false turns notices off. The string "false", 0, null, malformed text and
  // a non-object top level all leave them on.
  struct Case {
    const char* content;  // nullptr: no file
    bool on;
  } cases[] = {
      {nullptr, true},
      {R"({"new_mail_notices":false})", false},
      {R"({"new_mail_notices":false,"compose_format":"text"})", false},
      {R"({"new_mail_notices":true})", true},
      {R"({"new_mail_notices":"false"})", true},
      {R"({"new_mail_notices":0})", true},
      {R"({"new_mail_notices":null})", true},
      {R"({"new_mail_notices":false)", true},  // malformed: as if missing
      {R"([{"new_mail_notices":false}])", true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.content) write_file(dir.path() / "mail-local.json", c.content);
    auto state = load_compose_format(StorageLocation::directory(dir.path()));
    EXPECT_EQ(state.new_mail_notices, c.on) << (c.content ? c.content : "(none)");
  }
}

TEST(LocalState, SaveWritesCompactlyAndOnlyOnChange) {
  TempDir dir;
  const auto nested = dir.path() / "a" / "b";
  // The nested folder does not exist yet, so the first real write must create it.
  auto state = load_compose_format(StorageLocation::directory(nested));
  const auto file = nested / "mail-local.json";

  // Saving the value already remembered writes nothing, so no file appears.
  EXPECT_FALSE(save_compose_format(state, ComposeFormat::Html));  // unchanged: nothing written
  EXPECT_FALSE(fs::exists(file));

  EXPECT_FALSE(save_compose_format(state, ComposeFormat::PlainText));
  EXPECT_EQ(read_file(file), R"({"compose_format":"text"})");

  // The save compares against the remembered value, not the file: saving the same value leaves the
  // tampered file as it is.
  write_file(file, "tampered");
  EXPECT_FALSE(save_compose_format(state, ComposeFormat::PlainText));  // remembered: no write
  EXPECT_EQ(read_file(file), "tampered");

  // The output is compact JSON holding just the one key, with no spaces and no trailing newline.
  EXPECT_FALSE(save_compose_format(state, ComposeFormat::Html));
  EXPECT_EQ(read_file(file), R"({"compose_format":"html"})");
  EXPECT_EQ(load_compose_format(StorageLocation::directory(nested)).remembered,
            ComposeFormat::Html);
}

TEST(LocalState, AFailedWriteKeepsTheOldValueAndIsRetried) {
  TempDir dir;
  const auto folder = dir.path() / "state";
  // A regular file sits where the state folder should be, so creating the folder and writing both
  // fail.
  write_file(folder, "a file where the folder should be");
  auto state = load_compose_format(StorageLocation::directory(folder));
  ASSERT_EQ(state.remembered, ComposeFormat::Html);

  auto status = save_compose_format(state, ComposeFormat::PlainText);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->starts_with("Compose format changed, but could not save that preference: "))
      << *status;
  EXPECT_GT(status->size(),
            std::string("Compose format changed, but could not save that preference: ").size());
  // On failure, remembered keeps the old value, so the next save of the same format is still seen
  // as a change and retried.
  EXPECT_EQ(state.remembered, ComposeFormat::Html);

  fs::remove(folder);
  EXPECT_FALSE(save_compose_format(state, ComposeFormat::PlainText));  // written this time
  EXPECT_EQ(read_file(folder / "mail-local.json"), R"({"compose_format":"text"})");
  EXPECT_EQ(state.remembered, ComposeFormat::PlainText);
}

TEST(LocalState, AWriteThatFailsHalfwayLeavesThePreviousFileWhole) {
  TempDir dir;
  const auto file = dir.path() / "mail-local.json";
  write_file(file, R"({"compose_format":"text"})");
  auto state = load_compose_format(StorageLocation::directory(dir.path()));
  ASSERT_EQ(state.remembered, ComposeFormat::PlainText);

  // A child process may write only a few bytes per file, so the write of the
  // new preference stops partway, as on a full disk.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Runs only in the child. The 5-byte file size limit cuts the write short, and ignoring SIGXFSZ
  // turns the overrun into a write error instead of killing the process.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{5, 5};
    // Exit code 2 marks a failed setup; _exit skips the exit handlers the forked child inherited
    // from the test process.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    const auto status = save_compose_format(state, ComposeFormat::Html);
    ::_exit(status && status->starts_with("Compose format changed, but could not save") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save should have reported the failed write";

  // The old file is intact and the folder holds nothing else, so the new content went to a
  // separate file that was removed after the failed write.
  EXPECT_EQ(read_file(file), R"({"compose_format":"text"})");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"mail-local.json"});  // no temporary file left
}

TEST(LocalState, WithoutAPathChangesAreAcceptedSilently) {
  // With no path, the change is kept in memory only and no status is returned.
  auto state = load_compose_format(StorageLocation::none());
  EXPECT_FALSE(save_compose_format(state, ComposeFormat::PlainText));
  EXPECT_EQ(state.remembered, ComposeFormat::PlainText);
}

TEST(LocalState, TheWindowsSizeAndFolderComeBackAndKeepTheOtherKeys) {
  TempDir dir;
  const auto path = dir.path() / "mail-local.json";
  write_file(path, R"({"compose_format":"text","theme":"dark"})");
  LocalState state = load_compose_format(StorageLocation::directory(dir.path()));
  // The file has neither field yet; save_window_state adds them and keeps the keys already there,
  // including ones this code never reads.
  EXPECT_FALSE(state.window);
  EXPECT_FALSE(state.last_folder);
  ASSERT_FALSE(save_window_state(state, {1100, 700}, "archive"));

  const LocalState again = load_compose_format(StorageLocation::directory(dir.path()));
  EXPECT_EQ(again.window, (WindowSize{1100, 700}));
  EXPECT_EQ(again.last_folder, "archive");
  EXPECT_EQ(again.remembered, ComposeFormat::PlainText) << "the format is kept";
  EXPECT_EQ(nlohmann::json::parse(read_file(path))["theme"], "dark") << "so are unknown keys";

  // Sizes out of range, or of the wrong kind, are not taken.
  for (const char* bad : {R"({"window":{"width":50,"height":700}})",
                          R"({"window":{"width":"wide","height":700}})",
                          R"({"window":[1100,700],"last_folder":7})"}) {
    // Width 50 is out of range, a string width is the wrong type, and an array window and a
    // numeric last_folder have the wrong shape; each is dropped rather than repaired.
    write_file(path, bad);
    const LocalState read = load_compose_format(StorageLocation::directory(dir.path()));
    EXPECT_FALSE(read.window) << bad;
    EXPECT_FALSE(read.last_folder) << bad;
  }
}

TEST(SyncStatus, RecordsForTheTrimmedIdAndIgnoresBlankIds) {
  TempDir dir;
  const auto file = dir.path() / accounts::AccountSyncReporter::file_name;
  // Ids that are blank after trimming are ignored, so neither call creates the file.
  report_sync_status(dir.path(), "   ", SyncStatus::Started);
  report_sync_status(dir.path(), "", SyncStatus::Failed);
  EXPECT_FALSE(fs::exists(file));

  // The id is trimmed before it is used as the key, so the later call with the bare id updates the
  // same entry.
  report_sync_status(dir.path(), " ada@example.org ", SyncStatus::NeedsAuthentication);
  auto doc = nlohmann::json::parse(read_file(file));
  EXPECT_EQ(doc["accounts"]["ada@example.org"]["status"], "needs_authentication");
  report_sync_status(dir.path(), "ada@example.org", SyncStatus::Succeeded);
  doc = nlohmann::json::parse(read_file(file));
  EXPECT_EQ(doc["accounts"]["ada@example.org"]["status"], "succeeded");
}

TEST(SyncStatus, AReporterErrorIsLoggedAsAWarning) {
  TempDir dir;
  const auto folder = dir.path() / "cfg";
  // A file in place of the folder makes the status write fail; the capture hook collects log lines
  // instead of printing them.
  write_file(folder, "not a folder");
  std::vector<std::tuple<zlog::Level, std::string, std::string>> lines;
  zlog::set_capture([&](zlog::Level l, std::string_view target, std::string_view line) {
    lines.emplace_back(l, std::string(target), std::string(line));
  });
  report_sync_status(folder, "ada@example.org", SyncStatus::Offline);
  // Capture is cleared before the assertions, so a failing one cannot leave the hook pointing at
  // this test's local vector.
  zlog::set_capture({});
  // Exactly one line is expected: a warning on the mail::app target carrying the error and the
  // account as quoted key=value pairs.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(std::get<0>(lines[0]), zlog::Level::warn);
  EXPECT_EQ(std::get<1>(lines[0]), "mail::app");
  EXPECT_TRUE(std::get<2>(lines[0]).starts_with("mail: could not persist sync status error=\""))
      << std::get<2>(lines[0]);
  EXPECT_NE(std::get<2>(lines[0]).find(R"(account="ada@example.org")"), std::string::npos);
}
