#pragma once
// The mail an account's store holds, as engine results for the shell at
// start, read on the calling thread from the store (read-only) before the
// engine has been asked anything.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/worker/request.h"

namespace mail {

// One Stored result per stored role folder of the account, with its newest
// `per_folder` messages (all by default) as list-only records (see
// MailStore::list_records); nothing when the account has no readable store.
[[nodiscard]] std::vector<EngineResult> stored_mail(const std::filesystem::path& store_folder,
                                                    const std::string& account_email,
                                                    std::size_t per_folder = SIZE_MAX);

}  // namespace mail
