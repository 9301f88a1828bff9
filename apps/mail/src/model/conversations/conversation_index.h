#pragma once
// The conversations of one folder, kept in step with the mail document
// change by change: a message that arrives, changes or goes re-groups only
// the messages of its own reply chains, so following one change costs about
// the size of its conversations (plus moving the rows), not the folder's.
// The result is always the one conversations_in_folder computes.
//
//   build ........... ConversationIndex(doc, role)
//   follow .......... follow(doc): the document's changes since last seen
//   read ............ rows, conversations

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/conversations/list_model.h"
#include "model/document/mail_document.h"
#include "model/record/folder.h"
#include "model/record/uuid.h"

namespace mail {

class ConversationIndex {
 public:
  ConversationIndex(const MailDocument& doc, FolderRole role);
  ConversationIndex(const ConversationIndex& other);
  ConversationIndex& operator=(const ConversationIndex& other);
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
  using Name = std::uint32_t;  // an interned thread key or Message-ID
  static constexpr Name no_name = UINT32_MAX;

  struct Entry {
    std::int64_t date = 0;
    std::uint64_t arrival = 0;
    Name message_id = no_name;  // normalised, when it has one
    Name own = no_name;         // its key as a root: the Message-ID, else the id's text
    Name parent = no_name;      // normalised In-Reply-To
    Name key = no_name;         // its conversation
  };
  using Member = std::pair<std::int64_t, Uuid>;  // date, id: the order within a conversation
  struct Group {
    std::vector<Member> members;  // ascending
    std::int64_t newest = 0;
    std::uint64_t arrival = 0;  // first arrival among the newest-dated members
  };
  struct NameInfo {
    const std::string* text;     // the key in names_, whose nodes stay put
    std::vector<Uuid> holders;   // members with this Message-ID
    std::vector<Uuid> children;  // members whose parent is this
  };
  struct Slot {  // the place of a conversation among the rows
    std::int64_t newest;
    std::uint64_t arrival;
    Name key;
  };

  Name intern(std::string_view text);
  // The member a reply to this Message-ID links to: of several with it, the
  // oldest (later arrival on equal dates), as the full grouping does.
  [[nodiscard]] const Uuid* target(Name message_id) const;
  [[nodiscard]] Name key_of(const Uuid& id, std::unordered_map<Uuid, Name>& memo) const;
  void add_entry(const Uuid& id, const MessageRecord& record, std::uint64_t arrival);
  void drop_entry(const Uuid& id);
  void join(const Uuid& id, Name key);
  void leave(const Uuid& id);
  void place(Name key);
  void unplace(Name key);
  void apply(const MailDocument& doc, const std::vector<Uuid>& changed);

  FolderRole role_;
  std::uint64_t revision_ = 0;
  std::unordered_map<std::string, Name> names_;
  std::vector<NameInfo> infos_;
  std::unordered_map<Uuid, Entry> entries_;
  std::unordered_map<Name, Group> groups_;
  std::vector<Slot> slots_;     // newest first, then by arrival
  std::vector<ListRow> rows_;   // rows_[i] for slots_[i]
};

}  // namespace mail
