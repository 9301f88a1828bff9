/*
 * Gives the key a change applies to, whichever alternative it holds.
 */
#include "accounts/secret.h"

namespace accounts::vault {

const std::string& change_key(const SecretChange& change) {
  if (const auto* put = std::get_if<PutSecret>(&change)) return put->key;
  return std::get<RemoveSecret>(change).key;
}

}  // namespace accounts::vault
