/*
 * Reads and writes the local state file kept at a storage location: the compose format, window
 * size, last folder and new-mail notice switch, and it also forwards sync status to the account
 * sync reporter. load_compose_format fills a LocalState whose path and remembered values later
 * saves compare against, so a save writes only on change. A save updates the remembered values
 * only after its write succeeds. Every write goes through write_keys, which reads the current
 * object and overlays the new keys, so other keys in the file survive.
 */
#include "model/accounts/local_state.h"

#include <nlohmann/json.hpp>

#include "accounts/config_root.h"
#include "accounts/sync_reporter.h"
#include "atomic_file/atomic_file.h"
#include "log/log.h"
#include "text_codec/ascii.h"

namespace mail {
namespace fs = std::filesystem;

std::optional<fs::path> local_state_path(const StorageLocation& location) {
  auto dir = location.folder();
  if (!dir) return std::nullopt;
  return *dir / local_state_file_name;
}

namespace {

// The file as a JSON object; an empty one when missing or malformed.
nlohmann::json read_object(const fs::path& path) {
  const auto bytes = atomic_file::read(path);
  if (!bytes) return nlohmann::json::object();
  // Parsing without exceptions yields a discarded value on malformed text, which is not an object,
  // so the caller gets an empty object.
  auto doc = nlohmann::json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  return doc.is_object() ? doc : nlohmann::json::object();
}

ComposeFormat read_format(const nlohmann::json& doc) {
  auto it = doc.find("compose_format");
  if (it == doc.end() || !it->is_string()) return ComposeFormat::Html;
  // Any string other than "text", such as "plain", reads as HTML.
  return it->get_ref<const std::string&>() == "text" ? ComposeFormat::PlainText
                                                     : ComposeFormat::Html;
}

std::optional<WindowSize> read_window(const nlohmann::json& doc) {
  auto it = doc.find("window");
  if (it == doc.end() || !it->is_object()) return std::nullopt;
  const auto side = [&](const char* key) -> std::optional<int> {
    auto v = it->find(key);
    if (v == it->end() || !v->is_number_integer()) return std::nullopt;
    const auto n = v->get<std::int64_t>();
    // Each side must lie in 200..20000. A width of 150 drops the whole window, not just that side.
    if (n < 200 || n > 20000) return std::nullopt;
    return static_cast<int>(n);
  };
  const auto w = side("width"), h = side("height");
  // Both sides are required; one valid side alone gives no window.
  if (!w || !h) return std::nullopt;
  return WindowSize{*w, *h};
}

std::optional<std::string> read_folder(const nlohmann::json& doc) {
  auto it = doc.find("last_folder");
  // A folder key longer than 64 bytes is ignored rather than cut short.
  if (it == doc.end() || !it->is_string() || it->get_ref<const std::string&>().size() > 64)
    return std::nullopt;
  return it->get<std::string>();
}

// Sets the keys in the file's object, keeping the others. Missing folders
// are created; a failed write leaves the previous file whole.
std::expected<void, std::string> write_keys(const fs::path& path, const nlohmann::json& keys) {
  // A malformed or missing existing file becomes an object holding only the new keys.
  nlohmann::json doc = read_object(path);
  for (const auto& [key, value] : keys.items()) doc[key] = value;
  return atomic_file::write(path, doc.dump());
}

std::expected<void, std::string> write_format(const fs::path& path, ComposeFormat format) {
  return write_keys(path, {{"compose_format", format == ComposeFormat::PlainText ? "text" : "html"}});
}

}  // namespace

LocalState load_compose_format(const StorageLocation& location) {
  LocalState state;
  state.path = local_state_path(location);
  if (!state.path) return state;
  const nlohmann::json doc = read_object(*state.path);
  state.remembered = read_format(doc);
  state.window = read_window(doc);
  state.last_folder = read_folder(doc);
  const auto notices = doc.find("new_mail_notices");
  // A missing key, or any value other than the boolean false (the string "false", for instance),
  // leaves notices on.
  state.new_mail_notices = notices == doc.end() || *notices != false;
  return state;
}

std::optional<std::string> save_window_state(LocalState& state, WindowSize window,
                                             std::string last_folder) {
  // The write is skipped only when both values equal the remembered ones; otherwise both keys are
  // written together.
  if (state.window == window && state.last_folder == last_folder) return std::nullopt;
  // Without a path the new values are only remembered in memory, and the call reports success.
  if (state.path) {
    auto written = write_keys(
        *state.path, {{"window", {{"width", window.width}, {"height", window.height}}},
                      {"last_folder", last_folder}});
    if (!written) return "Could not save the window's size and folder: " + written.error();
  }
  // The remembered values change only after a successful write, so an unchanged comparison on the
  // next call retries a failed save.
  state.window = window;
  state.last_folder = std::move(last_folder);
  return std::nullopt;
}

std::optional<std::string> save_compose_format(LocalState& state, ComposeFormat format) {
  if (format == state.remembered) return std::nullopt;
  if (!state.path) {
    state.remembered = format;
    return std::nullopt;
  }
  if (auto written = write_format(*state.path, format); !written) {
    return "Compose format changed, but could not save that preference: " + written.error();
  }
  state.remembered = format;
  return std::nullopt;
}

namespace {
using text_codec::trim;
}  // namespace

void report_sync_status(const fs::path& config_dir, const std::string& account_id,
                        SyncStatus status) {
  // The id is trimmed before use, so " a1 " and "a1" report to the same account.
  const std::string id(trim(account_id));
  if (id.empty()) return;
  accounts::AccountSyncReporter reporter(config_dir, id);
  std::expected<void, std::string> result;
  switch (status) {
    case SyncStatus::Started:
      result = reporter.started();
      break;
    case SyncStatus::Succeeded:
      result = reporter.succeeded();
      break;
    case SyncStatus::Offline:
      result = reporter.offline();
      break;
    case SyncStatus::NeedsAuthentication:
      result = reporter.needs_authentication();
      break;
    case SyncStatus::Failed:
      result = reporter.failed();
      break;
  }
  if (!result) {
    zlog::warn(zlog::app, "mail: could not persist sync status",
               {{"error", result.error()}, {"account", id}});
  }
}

void report_sync_status(const std::string& account_id, SyncStatus status) {
  // A blank id returns before the configuration root is looked up.
  if (trim(account_id).empty()) return;
  auto root = accounts::config_root();
  if (!root) return;  // no configuration root: nowhere to record it
  report_sync_status(*root, account_id, status);
}

}  // namespace mail
