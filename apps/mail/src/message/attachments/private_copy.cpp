/*
 * Writes an attachment into a fresh private folder for opening. mkdtemp makes the folder under the
 * given base or the default one. write_saved writes the file under its save-form name, and chmod
 * narrows it to 0600. On any failure the whole folder is removed, so no partial copy stays.
 */
#include "message/attachments/private_copy.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "message/attachments/attach.h"

namespace mail {
namespace fs = std::filesystem;

namespace {

fs::path default_base() {
  // An empty or relative XDG_RUNTIME_DIR, or one that is not a folder, falls back to the temporary
  // folder, then to /tmp.
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run && fs::path(run).is_absolute()) {
    std::error_code ec;
    if (fs::is_directory(run, ec)) return run;
  }
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : tmp;
}

}  // namespace

std::expected<fs::path, std::string> write_private_copy(std::string_view content,
                                                        std::string_view file_name,
                                                        const std::optional<fs::path>& base) {
  std::string pattern = ((base ? *base : default_base()) / "zarn-mail-open-XXXXXX").string();
  // mkdtemp makes the folder with mode 0700 and a name nobody else holds.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return std::unexpected(std::string("couldn’t make a private folder: ") + std::strerror(errno));
  }
  const fs::path folder(pattern);
  // The save-form name is a single component, so the file stays inside the new folder.
  const fs::path file = folder / sanitize_filename(file_name, save_name_limit);
  if (auto written = write_saved(file, content, file_name); !written) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    return std::unexpected(written.error());
  }
  // Applied after writing, whatever mode the writer chose.
  if (::chmod(file.c_str(), 0600) != 0) {
    const std::string reason = std::strerror(errno);
    std::error_code ec;
    fs::remove_all(folder, ec);
    return std::unexpected("couldn’t protect the copy: " + reason);
  }
  return file;
}

}  // namespace mail
