/*
 * Joins the fixed address prefixes with a message UUID's text or a folder role's key.
 */
#include "suite/resources/addresses.h"

namespace mail {

std::string message_resource_address(const Uuid& id) {
  return std::string(message_address_prefix) + id.to_string();
}

std::string folder_resource_address(FolderRole role) {
  return std::string(folder_address_prefix) + std::string(folder_key(role));
}

}  // namespace mail
