/*
 * Derives where account mail stores live: a base folder from XDG_DATA_HOME or HOME, and one file
 * per account named after its lowercased address with every other byte escaped as %XX.
 */
#include "engine/store/store_path.h"

#include <cstdlib>
#include <string>

namespace mail::store {

std::optional<std::filesystem::path> default_store_folder() {
  // Only an absolute XDG_DATA_HOME counts; a relative or empty one falls back to HOME.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/')
    return std::filesystem::path(data) / "zarn" / "mail";
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return std::filesystem::path(home) / ".local" / "share" / "zarn" / "mail";
  return std::nullopt;
}

std::filesystem::path store_file(const std::filesystem::path& folder,
                                 std::string_view account_email) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string name;
  for (unsigned char c : account_email) {
    // A dot is kept only once the name has a byte, so a name never starts with one: ".a" becomes
    // "%2Ea".
    const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '@' || c == '_' ||
                       c == '-' || (c == '.' && !name.empty());
    if (c >= 'A' && c <= 'Z') {
      name.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (plain) {
      name.push_back(static_cast<char>(c));
    } else {
      name.push_back('%');
      name.push_back(hex[c >> 4]);
      name.push_back(hex[c & 15]);
    }
  }
  // An empty address still gets a file of its own, "%.sqlite".
  if (name.empty()) name.push_back('%');
  name.append(".sqlite");
  return folder / name;
}

}  // namespace mail::store
