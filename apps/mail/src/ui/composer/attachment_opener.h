#pragma once
// Opening a received attachment with the desktop's default application: the
// checks a save makes, a private copy under the attachment's safe name, then
// the desktop's opener on that copy. Ends in a status text.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "model/record/record.h"

namespace mail {

// Hands a file to an application; an error carries a text.
using FileOpener = std::function<std::expected<void, std::string>(const std::filesystem::path&)>;

// The desktop's opener (xdg-open), started detached, as links are opened.
[[nodiscard]] FileOpener desktop_file_opener();

struct OpenOutcome {
  bool opened = false;
  std::string status;                        // the status line
  std::optional<std::filesystem::path> copy; // the private copy, once written
};

// `base`: where the private folder is made (none: the runtime folder).
[[nodiscard]] OpenOutcome open_attachment(const MessageRecord* message, std::size_t index,
                                          const FileOpener& opener,
                                          const std::optional<std::filesystem::path>& base =
                                              std::nullopt);

}  // namespace mail
