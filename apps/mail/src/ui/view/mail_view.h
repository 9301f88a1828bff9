#pragma once
// The view state that MailApp and its panes share: the mail of the selected
// account (and, kept aside, of the others), the accounts, what is selected, marked and searched,
// the queue of shell intents, the status line and the layout flags. One instance lives in a
// reference-counted cell (SharedView); everything runs on the UI thread.
//
//   intents ........... push_intent, take_intents
//   accounts .......... select_account, settle_account, document_of
//   navigation ........ select_folder, open_message, preview_message, browse
//   bulk selection .... toggle_mark, select_all, toggle_bulk, leave_bulk, marked_ids
//   rows .............. visible_rows (kept until the mail, folder or query changes)
//   message commands .. command, set_read, toggle_star, move_to, delete_message,
//                       bulk, run_bulk, after_removal
//   recorded actions .. record, take_actions (every change to mail, for the replicated document)

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/accounts/accounts.h"
#include "model/commands/command_table.h"
#include "model/conversations/conversation_index.h"
#include "model/conversations/list_model.h"
#include "model/document/mail_document.h"
#include "model/record/folder.h"
#include "model/record/uuid.h"
#include "model/verbs/verbs.h"
#include "ui/view/shell_intent.h"
#include "ui/view/view_cell.h"
#include "zarn_actions/action_host.h"
#include "zarn_ui/geometry.h"

namespace zarn_ui {
class ImageStore;
}

namespace mail {

enum class BulkKind : std::uint8_t {
  Archive = 0,
  MoveToTrash = 1,
  DeletePermanently = 2,
  MarkRead = 3,
  MarkUnread = 4,
};

struct MailView {
  std::optional<zarn_ui::Rect> drawer_rect;  // the sidebar drawer as last laid out
  std::shared_ptr<zarn_ui::ImageStore> images;
  // The selected account's mail. Each account's mail stays its own: the
  // others' documents are kept aside by address (ASCII lower-cased) until
  // their account is selected again.
  MailDocument document;
  std::unordered_map<std::string, MailDocument> other_documents;
  AccountList accounts;
  std::vector<Uuid> marked;  // in marking order
  std::string query;
  std::vector<ShellIntent> intents;
  std::optional<std::string> status;
  std::int64_t now_minute = 0;
  zarn_ui::Point pointer;
  std::optional<Uuid> selected;
  bool bulk_mode = false;
  bool preview = false;
  Uuid previewed;

  // Published by layout.
  bool narrow = false;
  bool reader_shown = false;
  bool sidebar_shown = true;

  bool search_focused = false;
  bool focus_search = false;
  bool startup_done = false;
  bool changed = true;  // panes rebuild and the frame is redrawn
  FolderRole folder = FolderRole::Inbox;
  // What the host attaches to the shell's action dispatches, when it does.
  std::optional<zarn_actions::ActionHostRecord> action_host;

  // --- intents ---
  void push_intent(ShellIntent intent);
  // The whole queue, leaving it empty.
  [[nodiscard]] std::vector<ShellIntent> take_intents();

  // --- accounts ---
  // Selects the account at `index` (out of range: nothing) and shows the
  // folder of its own mail.
  void select_account(std::size_t index, FolderRole role = FolderRole::Inbox);
  // Brings the selected account's mail into view when the selection moved
  // by any path, and lets go of the mail of accounts that are gone; whether
  // the mail in view changed.
  bool settle_account();
  // The mail of the account with this address: the one in view, or the one
  // kept aside (made empty when there is none yet); none when no account
  // has the address.
  [[nodiscard]] MailDocument* document_of(std::string_view email);

  // --- navigation ---
  // Shows the folder: clears the search, selects its newest conversation and
  // queues a refresh of it for the selected account.
  void select_folder(FolderRole role);
  // Selects the message, shows its folder and the reader, and marks it read.
  bool open_message(const Uuid& id);
  // As open_message, but the read state stays as it is.
  bool preview_message(const Uuid& id);
  // Moves the selection one row (+1 down, −1 up), clamped to the rows.
  void browse(int step);
  // Selects the newest visible conversation, or nothing when there is none.
  void select_newest();

  // --- bulk selection ---
  void toggle_mark(const Uuid& id);
  void select_all();
  // Enters bulk mode (the search field lets go of the keyboard) or leaves it.
  void toggle_bulk();
  // Bulk mode off and the marks cleared.
  void leave_bulk();
  [[nodiscard]] std::vector<Uuid> marked_ids() const;

  // Search hits of `query` when it is not blank, otherwise the conversation
  // rows of `folder`. Kept until the mail, the folder or the query changes.
  [[nodiscard]] const std::vector<ListRow>& visible_rows() const;
  // Further hits for `query` that the account's store found (messages the
  // document holds): shown with the document's own while the trimmed query
  // is still `for_query`.
  void set_stored_hits(std::string for_query, std::vector<Uuid> ids);
  [[nodiscard]] const std::string& stored_hits_query() const { return stored_hits_query_; }
  [[nodiscard]] const std::vector<Conversation>& conversations() const;
  // What the reader shows for the selection (open_conversation), kept until
  // the mail or the selection changes.
  [[nodiscard]] const std::vector<const MessageRecord*>& open_messages() const;

  // Messages and unread messages of each folder role (by its byte value),
  // counted in one pass and kept until the mail changes.
  struct FolderCounts {
    std::array<std::size_t, all_folder_roles.size()> total{}, unread{};
  };
  [[nodiscard]] const FolderCounts& folder_counts() const;

  // --- message commands: the mail document changes at once, the change is
  // recorded for the replicated document and the server change is queued ---
  void command(const Uuid& id, MessageCommand code);
  void set_read(const Uuid& id, bool read);
  void toggle_star(const Uuid& id);
  void move_to(const Uuid& id, FolderRole role);
  // To Trash; a message already in Trash is deleted permanently.
  void delete_message(const Uuid& id);
  // The number of messages acted on.
  std::size_t bulk(BulkKind kind);
  // `bulk` with the status text it leaves ("Archived 2 messages" …) when it
  // acted on something.
  std::size_t run_bulk(BulkKind kind);
  // After a message left the list: a removed selection moves to the row that
  // took its place (`row`: where it was; the one above when it was last), any
  // other selection stays; with nothing left to select, the newest. A removed
  // selection in the narrow layout with the reader showing goes back to the list.
  void after_removal(bool was_selected, std::optional<std::size_t> row = std::nullopt);
  // The message's position among the visible rows.
  [[nodiscard]] std::optional<std::size_t> row_of(const Uuid& id) const;

  // Records a change to mail for the replicated document (the shell applies
  // it before the next frame's overlay). Commands call this themselves.
  void record(MailAction action);
  // The changes to mail recorded since the last take, oldest first.
  [[nodiscard]] std::vector<MailAction> take_actions();

 private:
  const MailAccount* account() const { return accounts.active_account(); }
  // Queues an engine request for the selected account, when there is one.
  template <typename Request>
  void queue(Request request);

  std::vector<MailAction> actions_;
  std::string stored_hits_query_;
  std::vector<Uuid> stored_hits_;

  struct RowCache {
    std::uint64_t revision = 0;
    FolderRole folder = FolderRole::Inbox;
    std::string query;
    bool valid = false;
    bool folder_rows = false;  // rows come from the index
    std::vector<ListRow> rows;  // search hits
    // The folder's conversations, following the document change by change.
    std::optional<ConversationIndex> index;
    std::optional<std::uint64_t> conversations_revision;
    std::vector<Conversation> conversations;
  };
  mutable RowCache rows_;
  struct OpenCache {
    std::optional<Uuid> selected;
    std::uint64_t revision = 0;
    bool valid = false;
    std::vector<const MessageRecord*> messages;
    std::vector<Uuid> ids;  // the same messages, to follow the next change from
  };
  mutable OpenCache open_;
  mutable FolderCounts counts_;
  mutable std::optional<std::uint64_t> counts_revision_;
  void refresh_rows() const;
};

using ViewCell = SharedCell<MailView>;
using SharedView = std::shared_ptr<ViewCell>;

// "{} message{}" with the plural suffix empty for exactly one.
[[nodiscard]] std::string count_messages(std::size_t n);

}  // namespace mail
