#pragma once
// "mail-local.json": the user's compose format, the window's size, the
// folder last shown and whether new mail is told of on the desktop; and the
// sync status reports sent to the account services.

#include <filesystem>
#include <optional>
#include <string>

#include "model/accounts/storage_location.h"

namespace mail {

inline constexpr const char* local_state_file_name = "mail-local.json";

enum class ComposeFormat { Html, PlainText };

// The folder of the storage location joined with "mail-local.json".
[[nodiscard]] std::optional<std::filesystem::path> local_state_path(
    const StorageLocation& location);

// The file's path and the format last read or written, so that a save writes
// only on change.
struct WindowSize {
  int width = 0, height = 0;
  bool operator==(const WindowSize&) const = default;
};

struct LocalState {
  std::optional<std::filesystem::path> path;
  ComposeFormat remembered = ComposeFormat::Html;
  // As the window last closed: its size (each side 200–20000) and the key of
  // the folder it showed ("archive" …); none when not known.
  std::optional<WindowSize> window;
  std::optional<std::string> last_folder;
  // Notices on the desktop of new mail while the window is in the
  // background: on unless the file says "new_mail_notices": false.
  bool new_mail_notices = true;
};

// Reads the compose format (anything missing or malformed means HTML), the
// window's size and the last folder (each ignored when missing or malformed)
// and the new-mail notices (off only for the value false).
[[nodiscard]] LocalState load_compose_format(const StorageLocation& location);

// Writes the window's size and the last folder when either differs from the
// remembered values, keeping the file's other keys. The error text on failure
// (the remembered values stay as they were).
[[nodiscard]] std::optional<std::string> save_window_state(LocalState& state, WindowSize window,
                                                           std::string last_folder);

// Writes {"compose_format":"text"|"html"} when `format` differs from the
// remembered value, through the atomic file writer (a failed write leaves the
// previous file whole). On failure the remembered value stays as it was and the
// status text "Compose format changed, but could not save that preference: {}"
// is returned.
[[nodiscard]] std::optional<std::string> save_compose_format(LocalState& state,
                                                             ComposeFormat format);

enum class SyncStatus {
  Started = 1,
  Succeeded = 2,
  Offline = 3,
  NeedsAuthentication = 4,
  Failed = 5
};

// Records the status for the trimmed account id (a blank id does nothing)
// in the configuration root, or in `config_dir`. Errors are logged as
// warnings, never returned.
void report_sync_status(const std::string& account_id, SyncStatus status);
void report_sync_status(const std::filesystem::path& config_dir, const std::string& account_id,
                        SyncStatus status);

}  // namespace mail
