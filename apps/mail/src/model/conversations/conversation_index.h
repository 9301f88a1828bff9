#pragma once
// The conversations of one folder, kept in step with the mail document
// change by change: a message that arrives, changes or goes re-groups only
// the messages of its own reply chains, so following one change costs about
// the size of its conversations (plus moving the rows between its
// conversation's old place and its new one), not the folder's.
// The result is always the one conversations_in_folder computes.
//
//   build ........... ConversationIndex(doc, role)
//   follow .......... follow(doc): the document's changes since last seen
//   read ............ rows, conversations

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/conversations/list_model.h"
#include "model/document/ref_table.h"
#include "model/document/mail_document.h"
#include "model/record/folder.h"
#include "model/record/uuid.h"

namespace mail {

class ConversationIndex {
 public:
  ConversationIndex(const MailDocument& doc, FolderRole role);
  ConversationIndex(const ConversationIndex&) = default;
  ConversationIndex& operator=(const ConversationIndex&) = default;
  ConversationIndex(ConversationIndex&&) noexcept = default;
  ConversationIndex& operator=(ConversationIndex&&) noexcept = default;

  [[nodiscard]] FolderRole role() const { return role_; }
  // The document revision the index reflects.
  [[nodiscard]] std::uint64_t revision() const { return revision_; }

  // Applies the document's changes since revision(); false (and nothing
  // changed) when the document cannot say what changed — the caller then
  // builds the index again.
  [[nodiscard]] bool follow(const MailDocument& doc);

  // One row per conversation, newest activity first.
  [[nodiscard]] const std::vector<ListRow>& rows() const { return rows_; }
  // The conversations in the same order (subjects read from `doc`, which
  // must be the document last followed).
  [[nodiscard]] std::vector<Conversation> conversations(const MailDocument& doc) const;

 private:
  // Messages, names and conversations are numbered densely and refer to
  // each other by number: a message's place in entries_, a name's in
  // infos_, a conversation's in groups_. Lists (the holders of a
  // Message-ID, the replies to one, the members of a conversation) run
  // through the entries themselves.
  using Ref = std::uint32_t;   // an entry
  using Name = std::uint32_t;  // an interned thread key or Message-ID
  using GroupRef = std::uint32_t;
  static constexpr std::uint32_t none = UINT32_MAX;
  // An entry's key while a walk up its reply links passes it.
  static constexpr Name walking = UINT32_MAX - 1;

  struct Entry {
    Uuid id;
    std::int64_t date = 0;
    std::uint64_t arrival = 0;  // 0 for a free entry
    Name message_id = none;     // normalised, when it has one
    Name own = none;            // its key as a root: the Message-ID, else the id's text
    Name parent = none;         // normalised In-Reply-To
    Name key = none;            // its conversation; none only while it is regrouped
    Ref next_holder = none;     // the next entry with the same Message-ID
    Ref next_child = none;      // the next entry with the same parent; the next free entry
    Ref prev_member = none;     // its neighbours in its conversation, by (date, id)
    Ref next_member = none;
  };
  struct NameInfo {
    std::uint32_t block = 0;  // the text: names_text_[block], from offset, length bytes
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    Ref holders = none;     // entries with this Message-ID
    Ref children = none;    // entries whose parent is this
    GroupRef group = none;  // the conversation keyed by it
  };
  struct Group {
    Ref head = none;          // oldest member
    Ref tail = none;          // newest member
    std::uint32_t count = 0;  // 0 for a free group
    Name key = none;
    // Where it stands among the rows: its newest date, and the first
    // arrival among the members of that date. arrival is 0 until placed.
    std::int64_t newest = 0;
    std::uint64_t arrival = 0;
  };

  [[nodiscard]] std::string_view text(Name name) const;
  Name intern(std::string_view text);
  [[nodiscard]] Ref find_entry(const Uuid& id) const;
  // The member a reply to this Message-ID links to: of several with it, the
  // oldest (later arrival on equal dates), as the full grouping does.
  [[nodiscard]] Ref target(Name message_id) const;
  // Walks up from `start` to its key; every entry on the way whose key is
  // settled by the walk gets it and goes to `joining`, except a start that
  // ends in a reply cycle, which goes to `cycles` with the key it is to get.
  void settle_key(Ref start, std::vector<Ref>& joining, std::vector<std::pair<Ref, Name>>& cycles,
                  std::vector<Ref>& path);
  Ref add_entry(const Uuid& id, const MessageRecord& record, std::uint64_t arrival);
  void drop_entry(Ref ref);
  void leave(Ref ref, std::vector<GroupRef>& touched);
  void join(std::vector<Ref>& joining, std::vector<GroupRef>& touched);
  // Regroups `affected` (entries without a key) and everything below them.
  void regroup(std::vector<Ref>& affected, std::vector<Name>& dirty,
               std::vector<GroupRef>& touched);
  void apply(const MailDocument& doc, const std::vector<Uuid>& changed);
  void measure(Group& g) const;
  [[nodiscard]] bool before(GroupRef a, GroupRef b) const;
  [[nodiscard]] std::size_t slot_of(GroupRef g) const;
  void reposition(GroupRef g);
  // Brings the touched conversations to their places among the rows.
  void place(std::vector<GroupRef>& touched);
  [[nodiscard]] ListRow row(const Group& g) const;
  // Names outlive the messages that used them; once as many names have
  // come as there were, the ones no message uses any more are let go.
  void compact_names();

  FolderRole role_;
  std::uint64_t revision_ = 0;
  std::vector<Entry> entries_;
  Ref free_entries_ = none;
  RefTable entry_table_;                 // Uuid -> entry
  std::vector<std::string> names_text_;  // blocks of name texts
  std::uint32_t open_block_ = none;      // the block short texts go to
  std::vector<NameInfo> infos_;
  RefTable name_table_;         // text -> name
  std::size_t compact_at_ = 0;  // the number of names that calls compact_names
  std::vector<Group> groups_;
  std::vector<GroupRef> free_groups_;
  std::vector<GroupRef> slots_;  // placed groups, newest first, then by arrival
  std::vector<ListRow> rows_;    // rows_[i] for slots_[i]
};

}  // namespace mail
