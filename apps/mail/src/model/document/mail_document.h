#pragma once
// The in-memory mail of one account: records keyed by message id, the order in
// which they first arrived, and a revision that changes on every change.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/accounts/account_settings.h"
#include "model/document/ref_table.h"
#include "model/record/folder.h"
#include "model/record/record.h"
#include "model/record/uuid.h"

namespace mail {

// The next value of the process-wide revision counter, which only grows. A
// document that replaces another never shows a revision a reader has seen.
std::uint64_t next_revision();

// Folder membership: Starred holds starred messages outside Trash; every other
// role holds the messages whose folder equals it.
bool in_folder(const MessageRecord& record, FolderRole role);

class MailDocument {
 public:
  explicit MailDocument(AccountSettings account = {});

  [[nodiscard]] const AccountSettings& account() const { return account_; }
  // The account whose mail this is, for a document made without one.
  void set_account(AccountSettings account) { account_ = std::move(account); }
  [[nodiscard]] std::uint64_t revision() const { return revision_; }
  [[nodiscard]] std::size_t len() const { return order_.size(); }
  [[nodiscard]] bool empty() const { return order_.empty(); }
  // Every id, in the order in which it was first inserted.
  [[nodiscard]] const std::vector<Uuid>& order() const { return order_; }
  // The revision of each record's last change, in the same order.
  [[nodiscard]] const std::vector<std::uint64_t>& record_revisions() const {
    return record_revisions_;
  }
  // The ids changed (inserted, replaced, updated or removed) since the
  // document had `revision`, oldest change first and possibly repeated;
  // nothing when that revision is not one this document went through
  // recently (another document's, older than the changes it keeps, or
  // before renew_revision).
  [[nodiscard]] std::optional<std::vector<Uuid>> changes_since(std::uint64_t revision) const;
  // When the record first arrived: larger for a later insert, so that
  // comparing two gives the order of order(). 0 for a missing id.
  [[nodiscard]] std::uint64_t arrival(const Uuid& id) const;

  // Pointers and references into the document stay valid until its next change.
  [[nodiscard]] const MessageRecord* get(const Uuid& id) const;

  // Room for `more` records beyond those held, so that a large batch of
  // inserts neither moves every record again as it grows nor leaves the
  // spare half of a doubled capacity unused.
  void reserve_more(std::size_t more);
  // Inserts or replaces by record.id; a new id goes to the end of the order.
  void upsert(MessageRecord record);
  // True when a record was removed.
  bool remove(const Uuid& id);
  void update_read(const Uuid& id, bool read);
  void update_folder(const Uuid& id, FolderRole folder);
  // The new starred value; false (and no change) for a missing id.
  bool toggle_starred(const Uuid& id);
  // Moves to Trash, or removes a message already in Trash.
  void remove_or_trash(const Uuid& id);
  // A fresh revision with nothing else changed: a document kept aside that
  // comes back into view is then new to every reader.
  void renew_revision();

  // Newest first; equal dates keep the document's order.
  [[nodiscard]] std::vector<const MessageRecord*> messages_in_folder(FolderRole role) const;
  [[nodiscard]] std::size_t count_in_folder(FolderRole role) const;
  [[nodiscard]] std::size_t unread_in_folder(FolderRole role) const;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = MessageRecord;
    using difference_type = std::ptrdiff_t;
    using pointer = const MessageRecord*;
    using reference = const MessageRecord&;

    const_iterator() = default;
    reference operator*() const { return *it_; }
    pointer operator->() const { return &**this; }
    const_iterator& operator++() {
      ++it_;
      return *this;
    }
    const_iterator operator++(int) {
      auto copy = *this;
      ++it_;
      return copy;
    }
    bool operator==(const const_iterator& o) const { return it_ == o.it_; }

   private:
    friend class MailDocument;
    explicit const_iterator(std::vector<MessageRecord>::const_iterator it) : it_(it) {}
    std::vector<MessageRecord>::const_iterator it_;
  };

  [[nodiscard]] const_iterator begin() const { return const_iterator(records_.begin()); }
  [[nodiscard]] const_iterator end() const { return const_iterator(records_.end()); }

 private:
  AccountSettings account_;
  MessageRecord* find(const Uuid& id);
  // A new revision, for the document and the record.
  void changed(const MessageRecord& record);

  // Records in first-arrival order, side by side so that walking a folder
  // reads memory in sequence; order_[i] == records_[i].id.
  std::vector<Uuid> order_;
  std::vector<MessageRecord> records_;
  std::vector<std::uint64_t> record_revisions_;  // record_revisions_[i] for records_[i]
  std::vector<std::uint64_t> arrivals_;          // arrivals_[i] for records_[i]
  // The position of each id in order_ (4 bytes a record).
  RefTable index_;
  [[nodiscard]] std::uint32_t position(const Uuid& id) const;
  [[nodiscard]] std::size_t hash_at(std::uint32_t at) const;
  std::uint64_t revision_;
  std::uint64_t next_arrival_ = 1;

  // The recent changes, for readers that follow the document instead of
  // reading it all again: each with the revision it made. The revision the
  // oldest kept change started from is journal_base_.
  struct Change {
    std::uint64_t revision;
    Uuid id;
  };
  std::vector<Change> journal_;
  std::uint64_t journal_base_;
  void log_change(const Uuid& id);

  // Messages and unread messages per folder role, kept with every change.
  std::array<std::size_t, all_folder_roles.size()> total_{}, unread_{};
  void tally(const MessageRecord& record, int sign);
};

}  // namespace mail
