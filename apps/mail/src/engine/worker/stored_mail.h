#pragma once
// The mail an account's store holds, as engine results for the shell at
// start, read on the calling thread from the store (read-only) before the
// engine has been asked anything.

#include <filesystem>
#include <string>
#include <vector>

#include "engine/worker/request.h"

namespace mail {

// One Stored result per stored role folder of the account, with every
// message it holds as a list-only record (see MailStore::list_records);
// nothing when the account has no readable store.
[[nodiscard]] std::vector<EngineResult> stored_mail(const std::filesystem::path& store_folder,
                                                    const std::string& account_email);

}  // namespace mail
