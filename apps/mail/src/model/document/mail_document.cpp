/*
 * Holds one account's messages in parallel vectors in first-arrival order, with a RefTable mapping
 * each id's hash to its position, per-folder tallies and a bounded journal of changes. Every
 * mutation takes the record out of the tallies, changes it, and puts it back, so folder counts are
 * read rather than counted. It then takes a fresh process-wide revision and logs the id, which
 * lets changes_since hand a reader only the ids touched since the revision it last saw. Removing
 * shifts later records back one place, so index_ is renumbered.
 */
#include "model/document/mail_document.h"

#include <algorithm>
#include <atomic>

namespace mail {

// Relaxed ordering is enough for values that need only be unique and growing; the first value
// returned is 1.
std::uint64_t next_revision() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool in_folder(const MessageRecord& record, FolderRole role) {
  if (role == FolderRole::Starred) return record.starred && record.folder != FolderRole::Trash;
  return record.folder == role;
}

// journal_base_ equal to the first revision makes changes_since(revision()) on a fresh document
// return an empty list rather than nothing.
MailDocument::MailDocument(AccountSettings account)
    : account_(std::move(account)), revision_(next_revision()), journal_base_(revision_) {}

namespace {
// Enough for a burst of arrivals between two frames; a reader further
// behind reads the document again.
constexpr std::size_t journal_limit = 4096;
}  // namespace

// When full, the oldest half goes and journal_base_ becomes the revision made by the last dropped
// change, which is the state the first kept change started from. With the limit of 4096, entries 0
// to 2047 go and the base becomes entry 2047's revision; a reader at that revision still gets
// every kept change, and an older one gets nothing.
void MailDocument::log_change(const Uuid& id) {
  if (journal_.size() >= journal_limit) {
    const std::size_t drop = journal_limit / 2;
    journal_base_ = journal_[drop - 1].revision;
    journal_.erase(journal_.begin(), journal_.begin() + static_cast<std::ptrdiff_t>(drop));
  }
  journal_.push_back({revision_, id});
}

// Journal revisions ascend because each comes from next_revision, so a binary search finds the
// reader's revision, and the changes after it are the answer; a reader at the newest logged
// revision gets an empty list.
std::optional<std::vector<Uuid>> MailDocument::changes_since(std::uint64_t revision) const {
  std::size_t from = 0;
  if (revision != journal_base_) {
    // Revisions are unique to the change that made them, so finding this
    // one here means the reader saw this document at that point.
    auto it = std::lower_bound(journal_.begin(), journal_.end(), revision,
                               [](const Change& c, std::uint64_t r) { return c.revision < r; });
    if (it == journal_.end() || it->revision != revision) return std::nullopt;
    from = static_cast<std::size_t>(it - journal_.begin()) + 1;
  }
  std::vector<Uuid> out;
  out.reserve(journal_.size() - from);
  for (std::size_t i = from; i < journal_.size(); ++i) out.push_back(journal_[i].id);
  return out;
}

// sign is -1 or +1; -1 cast to size_t wraps, and unsigned addition wraps too, so adding it
// subtracts one. A starred record outside Trash counts in both its folder and Starred.
void MailDocument::tally(const MessageRecord& record, int sign) {
  for (FolderRole role : all_folder_roles) {
    if (!in_folder(record, role)) continue;
    const auto i = static_cast<std::size_t>(role);
    total_[i] += static_cast<std::size_t>(sign);
    if (!record.read) unread_[i] += static_cast<std::size_t>(sign);
  }
}

std::size_t MailDocument::hash_at(std::uint32_t at) const {
  return std::hash<Uuid>{}(order_[at]);
}

std::uint32_t MailDocument::position(const Uuid& id) const {
  return index_.find(std::hash<Uuid>{}(id), [&](std::uint32_t at) { return order_[at] == id; });
}

std::uint64_t MailDocument::arrival(const Uuid& id) const {
  const std::uint32_t at = position(id);
  return at == RefTable::none ? 0 : arrivals_[at];
}

const MessageRecord* MailDocument::get(const Uuid& id) const {
  const std::uint32_t at = position(id);
  return at == RefTable::none ? nullptr : &records_[at];
}

MessageRecord* MailDocument::find(const Uuid& id) {
  const std::uint32_t at = position(id);
  return at == RefTable::none ? nullptr : &records_[at];
}

void MailDocument::changed(const MessageRecord& record) {
  revision_ = next_revision();
  // The slot comes from the record's address, so record must be an element of records_.
  record_revisions_[static_cast<std::size_t>(&record - records_.data())] = revision_;
  log_change(record.id);
}

void MailDocument::reserve_more(std::size_t more) {
  std::size_t wanted = records_.size() + more;
  if (wanted <= records_.capacity()) return;
  // Batch after batch still grows by a share of the size, so that many small
  // batches do not move every record each time.
  wanted = std::max(wanted, records_.size() + records_.size() / 4);
  order_.reserve(wanted);
  records_.reserve(wanted);
  record_revisions_.reserve(wanted);
  arrivals_.reserve(wanted);
  index_.reserve(wanted, [this](std::uint32_t at) { return hash_at(at); });
}

void MailDocument::upsert(MessageRecord record) {
  // A new id is appended to every parallel vector with the next arrival; a replaced record keeps
  // its position, arrival and id, so order_[at] stays right after record is moved from.
  std::uint32_t at = position(record.id);
  if (at == RefTable::none) {
    at = static_cast<std::uint32_t>(records_.size());
    order_.push_back(record.id);
    index_.insert(std::hash<Uuid>{}(record.id), at, [this](std::uint32_t i) { return hash_at(i); });
    records_.push_back(std::move(record));
    record_revisions_.push_back(0);
    arrivals_.push_back(next_arrival_++);
  } else {
    tally(records_[at], -1);
    records_[at] = std::move(record);
  }
  tally(records_[at], +1);
  revision_ = next_revision();
  record_revisions_[at] = revision_;
  log_change(order_[at]);
}

bool MailDocument::remove(const Uuid& id_ref) {
  const Uuid id = id_ref;  // the caller's may be the record's own
  const std::uint32_t at = position(id);
  if (at == RefTable::none) return false;
  tally(records_[at], -1);
  // The index entry goes before the vectors shrink, since erase asks hash_at for later run
  // members, which reads order_ at the old positions.
  index_.erase(std::hash<Uuid>{}(id), at, [this](std::uint32_t i) { return hash_at(i); });
  order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(at));
  records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(at));
  record_revisions_.erase(record_revisions_.begin() + static_cast<std::ptrdiff_t>(at));
  arrivals_.erase(arrivals_.begin() + static_cast<std::ptrdiff_t>(at));
  // NB: the records after it moved back one place.
  index_.renumber([at](std::uint32_t i) { return i > at ? i - 1 : i; });
  revision_ = next_revision();
  log_change(id);
  return true;
}

void MailDocument::update_read(const Uuid& id, bool read) {
  MessageRecord* r = find(id);
  // A missing id or a value already held changes nothing, not even the revision.
  if (r == nullptr || r->read == read) return;
  tally(*r, -1);
  r->read = read;
  tally(*r, +1);
  changed(*r);
}

void MailDocument::update_folder(const Uuid& id, FolderRole folder) {
  MessageRecord* r = find(id);
  if (r == nullptr || r->folder == folder) return;
  tally(*r, -1);
  r->folder = folder;
  tally(*r, +1);
  changed(*r);
}

bool MailDocument::toggle_starred(const Uuid& id) {
  MessageRecord* r = find(id);
  // Unlike the updates above, a toggle always changes the record and so always takes a new
  // revision.
  if (r == nullptr) return false;
  tally(*r, -1);
  r->starred = !r->starred;
  tally(*r, +1);
  changed(*r);
  return r->starred;
}

void MailDocument::remove_or_trash(const Uuid& id) {
  const MessageRecord* r = get(id);
  if (r == nullptr) return;
  if (r->folder == FolderRole::Trash)
    remove(id);
  else
    update_folder(id, FolderRole::Trash);
}

std::vector<const MessageRecord*> MailDocument::messages_in_folder(FolderRole role) const {
  // Sorting (date, record) pairs keeps the comparisons in one array instead of
  // following a pointer into every record.
  std::vector<std::pair<std::int64_t, const MessageRecord*>> dated;
  for (const MessageRecord& r : records_)
    if (in_folder(r, role)) dated.emplace_back(r.date, &r);
  std::stable_sort(dated.begin(), dated.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<const MessageRecord*> out;
  out.reserve(dated.size());
  for (const auto& [date, r] : dated) out.push_back(r);
  return out;
}

std::size_t MailDocument::count_in_folder(FolderRole role) const {
  // Read from the tallies kept by every change, so it costs the same however large the folder.
  return total_[static_cast<std::size_t>(role)];
}

std::size_t MailDocument::unread_in_folder(FolderRole role) const {
  return unread_[static_cast<std::size_t>(role)];
}

// Clearing the journal makes changes_since answer nothing for every earlier revision, so those
// readers read the whole document again, while the new revision itself answers an empty list.
void MailDocument::renew_revision() {
  revision_ = next_revision();
  journal_.clear();
  journal_base_ = revision_;
}

}  // namespace mail
