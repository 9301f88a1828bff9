#include "engine/worker/stored_mail.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "engine/store/mail_store.h"
#include "engine/store/store_path.h"
#include "log/log.h"

namespace mail {

namespace {

// The account's store opened to be read, with its folders; none when there
// is no readable store.
std::optional<store::MailStore> open_to_read(const std::filesystem::path& store_folder,
                                             const std::string& account_email) {
  const auto file = store::store_file(store_folder, account_email);
  auto store = store::MailStore::open_read_only(file);
  // NB: a store an earlier version wrote reads only once migrated: that is
  // done here, before the engine has been asked anything, or the first
  // start after an update would show none of it until the server answered.
  // (A damaged one is set aside and made anew here as the engine would.)
  std::error_code missing;
  if (!store && std::filesystem::exists(file, missing)) store = store::MailStore::open(file);
  if (!store) return std::nullopt;  // none yet
  return std::move(*store);
}

void warn_unread(const store::StoreError& error) {
  zlog::warn(zlog::engine, "mail: cannot read the mail store", {{"error", error.message}});
}

EngineResult::Stored stored_result(const std::string& account_email,
                                   const store::FolderState& folder,
                                   std::vector<MessageRecord> messages) {
  EngineResult::Stored stored{new_request_id(), account_email, folder.role};
  stored.messages = std::move(messages);
  stored.last_sync = folder.last_sync;
  stored.complete = folder.synced_down_to == 1;
  return stored;
}

}  // namespace

std::vector<EngineResult> stored_mail(const std::filesystem::path& store_folder,
                                      const std::string& account_email, std::size_t per_folder) {
  std::vector<EngineResult> out;
  auto store = open_to_read(store_folder, account_email);
  if (!store) return out;
  auto folders = store->folders();
  if (!folders) {
    warn_unread(folders.error());
    return out;
  }
  for (const store::FolderState& folder : *folders) {
    auto listed = store->list_records(folder.mailbox, per_folder);
    if (!listed) {
      warn_unread(listed.error());
      continue;
    }
    out.emplace_back(stored_result(account_email, folder, std::move(*listed)));
  }
  return out;
}

void stored_mail_in_chunks(const std::filesystem::path& store_folder,
                           const std::string& account_email, std::size_t chunk,
                           const std::function<bool(EngineResult, std::size_t)>& take) {
  auto store = open_to_read(store_folder, account_email);
  if (!store) return;
  auto folders = store->folders();
  if (!folders) return warn_unread(folders.error());
  std::size_t to_come = 0;
  if (auto counts = store->counts())
    for (const store::FolderCount& c : *counts) to_come += static_cast<std::size_t>(c.messages);
  for (const store::FolderState& folder : *folders) {
    bool more = true;
    auto read = store->list_records_in_chunks(
        folder.mailbox, chunk, [&](std::vector<MessageRecord> messages) {
          to_come -= std::min(to_come, messages.size());
          more = take(stored_result(account_email, folder, std::move(messages)), to_come);
          return more;
        });
    if (!read) warn_unread(read.error());
    if (!more) return;
  }
}

}  // namespace mail
