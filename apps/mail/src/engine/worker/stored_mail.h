#pragma once
// The mail an account's store holds, as engine results for the shell at
// start, read on the calling thread from the store (read-only) before the
// engine has been asked anything.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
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

// As stored_mail with every message, handed to `take` at most `chunk`
// messages at a time (a folder's messages may come in several Stored
// results, newest first), so the whole mailbox is never read into one
// list. With each chunk comes the number of stored messages still to come
// after it (as counted when the read began), so the taker can make room
// once. `take` returns false to read no further.
void stored_mail_in_chunks(const std::filesystem::path& store_folder,
                           const std::string& account_email, std::size_t chunk,
                           const std::function<bool(EngineResult, std::size_t to_come)>& take);

}  // namespace mail
