#pragma once
// What one rebuild of Mail's search catalogue needs from the document, taken
// on the UI thread and handed to the indexing thread. Entries of messages that
// did not change since the last snapshot are shared with it rather than built
// again, so a snapshot of a large mailbox costs a walk and a comparison.

#include <cstddef>
#include <cstdint>
#include <memory>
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
  struct Kept {
    std::shared_ptr<const zarn_ui::SearchEntry> entry;
    std::uint64_t record_revision = 0;  // the record's revision the entry was built from
    std::uint64_t seen = 0;             // the take that last met the message
  };
  std::vector<std::shared_ptr<const zarn_ui::SearchEntry>> folders_;
  std::unordered_map<Uuid, Kept> kept_;
  std::uint64_t takes_ = 0;
};

}  // namespace mail
