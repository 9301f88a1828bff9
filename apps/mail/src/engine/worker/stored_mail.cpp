#include "engine/worker/stored_mail.h"

#include "engine/store/mail_store.h"
#include "engine/store/store_path.h"
#include "log/log.h"

namespace mail {

std::vector<EngineResult> stored_mail(const std::filesystem::path& store_folder,
                                      const std::string& account_email, std::size_t per_folder) {
  std::vector<EngineResult> out;
  const auto file = store::store_file(store_folder, account_email);
  auto store = store::MailStore::open_read_only(file);
  // NB: a store an earlier version wrote reads only once migrated: that is
  // done here, before the engine has been asked anything, or the first
  // start after an update would show none of it until the server answered.
  // (A damaged one is set aside and made anew here as the engine would.)
  std::error_code missing;
  if (!store && std::filesystem::exists(file, missing)) store = store::MailStore::open(file);
  if (!store) return out;  // none yet
  auto folders = store->folders();
  if (!folders) {
    zlog::warn(zlog::engine, "mail: cannot read the mail store", {{"error", folders.error().message}});
    return out;
  }
  for (const store::FolderState& folder : *folders) {
    auto listed = store->list_records(folder.mailbox, per_folder);
    if (!listed) {
      zlog::warn(zlog::engine, "mail: cannot read the mail store", {{"error", listed.error().message}});
      continue;
    }
    EngineResult::Stored stored{new_request_id(), account_email, folder.role};
    stored.messages = std::move(*listed);
    stored.last_sync = folder.last_sync;
    stored.complete = folder.synced_down_to == 1;
    out.emplace_back(std::move(stored));
  }
  return out;
}

}  // namespace mail
