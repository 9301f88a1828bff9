#include "suite/search/catalog_snapshot.h"

#include <utility>

#include "suite/search/entries.h"

namespace mail {

std::vector<zarn_ui::SearchEntry> CatalogSnapshot::entry_values() const {
  std::vector<zarn_ui::SearchEntry> out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.push_back(*e);
  return out;
}

CatalogSnapshot SnapshotTaker::take(const MailDocument& document) {
  if (folders_.empty()) {
    for (zarn_ui::SearchEntry& e : folder_entries()) {
      folders_.push_back(std::make_shared<const zarn_ui::SearchEntry>(std::move(e)));
    }
  }
  CatalogSnapshot snapshot;
  snapshot.revision = document.revision();
  snapshot.entries.reserve(folders_.size() + document.len());
  snapshot.messages.reserve(document.len());
  snapshot.entries.insert(snapshot.entries.end(), folders_.begin(), folders_.end());

  const std::uint64_t take = ++takes_;
  const std::vector<std::uint64_t>& changed_at = document.record_revisions();
  std::size_t at = 0;
  for (const MessageRecord& message : document) {
    const std::uint64_t record_revision = changed_at[at++];
    if (message.folder == FolderRole::Trash) continue;
    Kept& kept = kept_[message.id];
    if (kept.entry && kept.record_revision == record_revision) {
      ++snapshot.reused;
    } else {
      kept.entry = std::make_shared<const zarn_ui::SearchEntry>(message_entry(message));
      kept.record_revision = record_revision;
    }
    kept.seen = take;
    snapshot.entries.push_back(kept.entry);
    snapshot.messages.push_back(message.id);
  }
  // Messages that left the document or went to Trash.
  if (kept_.size() > snapshot.messages.size()) {
    std::erase_if(kept_, [take](const auto& item) { return item.second.seen != take; });
  }
  return snapshot;
}

}  // namespace mail
