#pragma once
// How Mail's resources are addressed: "mail.message:{id}" (the hyphenated
// UUID in lower case) and "mail.folder:{role key}".

#include <string>
#include <string_view>

#include "model/record/folder.h"
#include "model/record/uuid.h"

namespace mail {

inline constexpr std::string_view message_address_prefix = "mail.message:";
inline constexpr std::string_view folder_address_prefix = "mail.folder:";

[[nodiscard]] std::string message_resource_address(const Uuid& id);
[[nodiscard]] std::string folder_resource_address(FolderRole role);

}  // namespace mail
