/*
 * Keeps one read-only MailStore per account address, opened on first use. Every query goes through
 * open. When a query fails, forget logs the error and drops the cached store, the query returns
 * empty, zero or false, and the next call opens the file again.
 */
#include "ui/shell/store_reader.h"

#include "engine/store/store_path.h"
#include "log/log.h"

namespace mail {

store::MailStore* StoreReader::open(const std::string& email) {
  // With no folder, every query gets nullptr and returns its empty result.
  if (!folder_) return nullptr;
  if (auto it = stores_.find(email); it != stores_.end()) return &it->second;
  auto opened = store::MailStore::open_read_only(store::store_file(*folder_, email));
  // A failed open is not cached, so the next call tries again.
  if (!opened) return nullptr;  // none yet, or one the engine sets aside and makes again
  // emplace returns the new entry; std::map entries keep their address until forget erases them.
  return &stores_.emplace(email, std::move(*opened)).first->second;
}

void StoreReader::forget(const std::string& email, const store::StoreError& error) {
  zlog::warn(zlog::app, "mail: cannot read the mail store", {{"error", error.message}});
  // NB: the engine may have put a damaged file aside and made a new one:
  // the next read opens the file anew.
  stores_.erase(email);
}

std::vector<MessageRecord> StoreReader::search(const std::string& email, std::string_view query,
                                               std::size_t limit) {
  store::MailStore* store = open(email);
  if (store == nullptr) return {};
  auto found = store->search(query, limit);
  if (!found) {
    forget(email, found.error());
    return {};
  }
  return std::move(*found);
}

std::int64_t StoreReader::pending_count(const std::string& email) {
  store::MailStore* store = open(email);
  if (store == nullptr) return 0;
  auto n = store->pending_count();
  if (!n) {
    forget(email, n.error());
    return 0;
  }
  return *n;
}

std::optional<MessageRecord> StoreReader::message(const std::string& email, const Uuid& id) {
  store::MailStore* store = open(email);
  if (store == nullptr) return std::nullopt;
  auto found = store->message(id);
  if (!found) {
    forget(email, found.error());
    return std::nullopt;
  }
  return std::move(*found);
}

bool StoreReader::needs_whole(const std::string& email, const Uuid& id) {
  store::MailStore* store = open(email);
  if (store == nullptr) return false;
  auto needs = store->needs_whole(id);
  if (!needs) {
    forget(email, needs.error());
    return false;
  }
  return *needs;
}

}  // namespace mail
