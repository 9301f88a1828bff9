#pragma once
// What one rebuild of Mail's search catalogue needs from the document, taken
// on the UI thread and handed to the indexing thread. Entries of messages that
// did not change since the last snapshot are shared with it rather than built
// again; when the document only changed messages in place or gained new ones,
// only those are looked at, so a snapshot of a large mailbox costs a copy.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "model/document/mail_document.h"
#include "model/record/uuid.h"
#include "zarn_ui/search.h"

namespace mail {

struct CatalogSnapshot {
  std::uint64_t revision = 0;
  // The folder entries, then one per message outside Trash, in document order.
  std::vector<std::shared_ptr<const zarn_ui::SearchEntry>> entries;
  std::vector<Uuid> messages;  // the messages behind the message entries
  std::size_t reused = 0;      // message entries shared with the previous snapshot

  // Copies of the entries, as the catalogue takes them.
  [[nodiscard]] std::vector<zarn_ui::SearchEntry> entry_values() const;
};

class SnapshotTaker {
 public:
  // Throws std::bad_alloc when memory runs out; the previous entries stay.
  [[nodiscard]] CatalogSnapshot take(const MailDocument& document);

 private:
  // Every message looked at, entries of unchanged ones shared.
  void walk(const MailDocument& document);
  // Only the messages changed since the last take, when they changed in
  // place or arrived at the end; false when the walk is needed instead.
  bool follow(const MailDocument& document, std::span<const Uuid> changed);

  std::vector<std::shared_ptr<const zarn_ui::SearchEntry>> folders_;
  // The message entries of the last take, in document order, and for each
  // the record revision it was built from (0: not known, built again by the
  // next walk).
  std::vector<std::shared_ptr<const zarn_ui::SearchEntry>> entries_;
  std::vector<Uuid> messages_;
  std::vector<std::uint64_t> built_from_;
  std::unordered_map<Uuid, std::size_t> at_;  // position in messages_
  // The document revision of the last take; none after a take that failed.
  std::optional<std::uint64_t> taken_at_;
  std::size_t reused_ = 0;
};

}  // namespace mail
