#pragma once
// Where each account's mail store lives: one database per account under
// $XDG_DATA_HOME/zarn/mail/ (~/.local/share/zarn/mail/ without it).

#include <filesystem>
#include <optional>
#include <string_view>

namespace mail::store {

// The folder of every account's store; none when neither XDG_DATA_HOME nor
// HOME is set.
[[nodiscard]] std::optional<std::filesystem::path> default_store_folder();

// The database file of one account in `folder`: the address with every byte
// outside [a-z0-9.@_-] written as %XX, so no address can leave the folder.
[[nodiscard]] std::filesystem::path store_file(const std::filesystem::path& folder,
                                               std::string_view account_email);

}  // namespace mail::store
