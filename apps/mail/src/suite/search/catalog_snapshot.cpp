#include "suite/search/catalog_snapshot.h"

#include <algorithm>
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
  // NB: another document (a reload, another account) never went through the
  // revision of the last take, so it is walked.
  std::optional<std::vector<Uuid>> changed;
  if (taken_at_) changed = document.changes_since(*taken_at_);
  taken_at_.reset();  // until this take has succeeded
  if (!changed || !follow(document, *changed)) walk(document);
  taken_at_ = document.revision();

  CatalogSnapshot snapshot;
  snapshot.revision = document.revision();
  snapshot.entries.reserve(folders_.size() + entries_.size());
  snapshot.entries.insert(snapshot.entries.end(), folders_.begin(), folders_.end());
  snapshot.entries.insert(snapshot.entries.end(), entries_.begin(), entries_.end());
  snapshot.messages = messages_;
  snapshot.reused = reused_;
  return snapshot;
}

void SnapshotTaker::walk(const MailDocument& document) {
  std::vector<std::shared_ptr<const zarn_ui::SearchEntry>> entries;
  std::vector<Uuid> messages;
  std::vector<std::uint64_t> built_from;
  std::unordered_map<Uuid, std::size_t> at;
  // NB: only messages with their bodies are catalogued, a small part of a
  // large mailbox: room for as many as last time.
  entries.reserve(messages_.size());
  messages.reserve(messages_.size());
  built_from.reserve(messages_.size());
  at.reserve(messages_.size());
  std::size_t reused = 0;
  const std::vector<std::uint64_t>& changed_at = document.record_revisions();
  std::size_t i = 0;
  for (const MessageRecord& message : document) {
    const std::uint64_t record_revision = changed_at[i++];
    if (!catalogued(message)) continue;
    std::shared_ptr<const zarn_ui::SearchEntry> entry;
    // NB: a take that failed part way may have left positions past the end.
    if (auto kept = at_.find(message.id); kept != at_.end() &&
                                          kept->second < built_from_.size() &&
                                          kept->second < entries_.size() &&
                                          built_from_[kept->second] == record_revision) {
      entry = entries_[kept->second];
      ++reused;
    } else {
      entry = std::make_shared<const zarn_ui::SearchEntry>(message_entry(message));
    }
    at.emplace(message.id, messages.size());
    entries.push_back(std::move(entry));
    messages.push_back(message.id);
    built_from.push_back(record_revision);
  }
  entries_ = std::move(entries);
  messages_ = std::move(messages);
  built_from_ = std::move(built_from);
  at_ = std::move(at);
  reused_ = reused;
}

bool SnapshotTaker::follow(const MailDocument& document, std::span<const Uuid> changed) {
  std::vector<Uuid> ids(changed.begin(), changed.end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  // New messages go after every kept one, in the document's order.
  const std::uint64_t last = messages_.empty() ? 0 : document.arrival(messages_.back());
  std::vector<const MessageRecord*> arrived;
  std::vector<std::pair<std::size_t, const MessageRecord*>> replaced;
  for (const Uuid& id : ids) {
    const MessageRecord* record = document.get(id);
    const bool listed = record != nullptr && catalogued(*record);
    const auto kept = at_.find(id);
    if (kept == at_.end()) {
      if (!listed) continue;  // gone or not catalogued, and not listed before either
      if (document.arrival(id) <= last) return false;
      arrived.push_back(record);
    } else {
      if (!listed) return false;  // left the list: positions move
      replaced.emplace_back(kept->second, record);
    }
  }
  std::sort(arrived.begin(), arrived.end(), [&](const MessageRecord* a, const MessageRecord* b) {
    return document.arrival(a->id) < document.arrival(b->id);
  });
  for (const auto& [at, record] : replaced) {
    entries_[at] = std::make_shared<const zarn_ui::SearchEntry>(message_entry(*record));
    built_from_[at] = 0;
  }
  for (const MessageRecord* record : arrived) {
    at_.emplace(record->id, messages_.size());
    entries_.push_back(std::make_shared<const zarn_ui::SearchEntry>(message_entry(*record)));
    messages_.push_back(record->id);
    built_from_.push_back(0);
  }
  reused_ = messages_.size() - replaced.size() - arrived.size();
  return true;
}

}  // namespace mail
