#pragma once
// A received attachment written where the desktop can open it and nobody
// else can read it: a folder of its own (mode 0700) under $XDG_RUNTIME_DIR,
// else the temporary folder, holding the file under the attachment's safe
// name (mode 0600). The copy stays for the application that opens it.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mail {

// `base`: where the private folder is made (none: as above). The error is
// the reason alone; the caller words the status around it.
[[nodiscard]] std::expected<std::filesystem::path, std::string> write_private_copy(
    std::string_view content, std::string_view file_name,
    const std::optional<std::filesystem::path>& base = std::nullopt);

}  // namespace mail
