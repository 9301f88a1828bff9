/*
 * Carries out the view-state operations. Each change to mail edits the document at once, records a
 * MailAction for the replicated document and queues an engine request for the selected account
 * through queue; both queues are emptied by their take_ functions. Visible rows, the open
 * conversation and the folder counts are cached in mutable members keyed on the document revision
 * (and on folder, query or selection), so the const getters recompute only after a change.
 * Switching accounts swaps the document with one kept in other_documents. Commands that can drop a
 * message from the list finish in after_removal, which uses the row the message held before the
 * change.
 */
#include "ui/view/mail_view.h"

#include <algorithm>

#include "model/conversations/format.h"
#include "text_codec/ascii.h"

namespace mail {

namespace {

// Turns the ids into their text form, in the same order, for the actions that bulk records over
// several messages.
std::vector<std::string> id_texts(const std::vector<Uuid>& ids) {
  std::vector<std::string> out;
  out.reserve(ids.size());
  for (const auto& id : ids) out.push_back(id.to_string());
  return out;
}

}  // namespace

// Example: 1 gives "1 message", and 0 or 2 give "0 messages" and "2 messages".
std::string count_messages(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " message" : " messages");
}

// Setting changed here means that queuing work alone is enough to mark the view for a rebuild.
void MailView::push_intent(ShellIntent intent) {
  intents.push_back(std::move(intent));
  changed = true;
}

// The swap with an empty vector hands over the queue and leaves intents empty in one step, so
// intents pushed while the caller works through the returned list land in the fresh queue.
std::vector<ShellIntent> MailView::take_intents() {
  std::vector<ShellIntent> out;
  out.swap(intents);
  return out;
}

// Fills in the selected account's settings and a fresh request id, then wraps the request as an
// Engine intent. With no selected account the request is dropped, while the document change and
// the recorded action made by the caller stay.
template <typename Request>
void MailView::queue(Request request) {
  const MailAccount* a = account();
  if (a == nullptr) return;
  request.account = a->settings;
  request.id = new_request_id();
  push_intent(ShellIntent::Engine{EngineRequest(std::move(request))});
}

void MailView::record(MailAction action) {
  actions_.push_back(std::move(action));
  changed = true;
}

// Hands over the recorded actions the same way take_intents hands over the intents.
std::vector<MailAction> MailView::take_actions() {
  std::vector<MailAction> out;
  out.swap(actions_);
  return out;
}

// --- rows ---

void MailView::refresh_rows() const {
  // The cache is current only while the document revision, the folder and the query all equal what
  // it was built for; any difference rebuilds it.
  if (rows_.valid && rows_.revision == document.revision() && rows_.folder == folder &&
      rows_.query == query) {
    return;
  }
  rows_.revision = document.revision();
  rows_.folder = folder;
  rows_.query = query;
  rows_.valid = true;
  // The conversation list derives from the index, so it is marked stale on every rebuild and
  // conversations() builds it again on its next call.
  rows_.conversations_revision.reset();
  // A blank query means folder rows: "  " trims to empty and shows the folder rather than search
  // hits.
  rows_.folder_rows = text_codec::trim(query).empty();
  if (rows_.folder_rows) {
    rows_.rows.clear();
    // NB: one message changing regroups only its own conversations; another
    // folder or another account's mail is grouped afresh.
    if (!rows_.index || rows_.index->role() != folder || !rows_.index->follow(document))
      rows_.index.emplace(document, folder);
  } else if (text_codec::trim(query) == stored_hits_query_) {
    // Stored hits apply only while the trimmed query equals the query they were set for; otherwise
    // only the document's own hits are used.
    rows_.rows = mail::visible_rows(document, query, folder, stored_hits_);
  } else {
    rows_.rows = mail::visible_rows(document, query, folder);
  }
}

// The row cache is invalidated directly, because the revision, folder and query may all be
// unchanged and would not trigger a rebuild on their own.
void MailView::set_stored_hits(std::string for_query, std::vector<Uuid> ids) {
  stored_hits_query_ = std::move(for_query);
  stored_hits_ = std::move(ids);
  rows_.valid = false;
  changed = true;
}

// In folder mode refresh_rows has just made sure the index exists, so it is dereferenced without a
// check.
const std::vector<ListRow>& MailView::visible_rows() const {
  refresh_rows();
  return rows_.folder_rows ? rows_.index->rows() : rows_.rows;
}

// There are conversations only for folder rows; during a search the list is emptied. In folder
// mode the index is asked again only when the revision differs from the one last used.
const std::vector<Conversation>& MailView::conversations() const {
  refresh_rows();
  if (!rows_.folder_rows) {
    rows_.conversations.clear();
    rows_.conversations_revision.reset();
  } else if (rows_.conversations_revision != document.revision()) {
    rows_.conversations = rows_.index->conversations(document);
    rows_.conversations_revision = document.revision();
  }
  return rows_.conversations;
}

const std::vector<const MessageRecord*>& MailView::open_messages() const {
  if (open_.valid && open_.selected == selected && open_.revision == document.revision())
    return open_.messages;
  // When only the document changed under the same non-empty selection, the changes since the
  // cached revision are applied to the previously open ids by open_conversation_after; a new or
  // empty selection rebuilds with open_conversation. This local shadows the member flag of the
  // same name.
  std::optional<std::vector<Uuid>> changed;
  if (open_.valid && open_.selected == selected && selected)
    changed = document.changes_since(open_.revision);
  open_.messages = changed ? open_conversation_after(document, *selected, open_.ids, *changed)
                           : open_conversation(document, selected);
  // ids mirrors the messages so that the next incremental step knows which messages were open.
  open_.ids.clear();
  for (const MessageRecord* m : open_.messages) open_.ids.push_back(m->id);
  open_.selected = selected;
  open_.revision = document.revision();
  open_.valid = true;
  return open_.messages;
}

const MailView::FolderCounts& MailView::folder_counts() const {
  // counts_revision_ starts empty, so the first call always counts.
  if (counts_revision_ == document.revision()) return counts_;
  for (FolderRole role : all_folder_roles) {
    // Each role's byte value indexes both arrays.
    const auto i = static_cast<std::size_t>(role);
    counts_.total[i] = document.count_in_folder(role);
    counts_.unread[i] = document.unread_in_folder(role);
  }
  counts_revision_ = document.revision();
  return counts_;
}

void MailView::select_newest() {
  const auto& rows = visible_rows();
  // The front row is taken as the newest; with no rows the selection is cleared rather than left
  // pointing at a message that is no longer listed.
  if (rows.empty()) {
    selected.reset();
  } else {
    selected = rows.front().message_id;
  }
  changed = true;
}

// --- accounts ---

namespace {

std::string address_key(std::string_view email) {
  return text_codec::to_lower(text_codec::trim(email));
}

}  // namespace

// settle_account runs before select_folder so that the folder's rows and its refresh come from the
// newly active account's document.
void MailView::select_account(std::size_t index, FolderRole role) {
  if (index >= accounts.entries.size()) return;
  accounts.active = index;
  settle_account();
  select_folder(role);
}

bool MailView::settle_account() {
  const MailAccount* a = account();
  // With no active account `want` is empty, which equals the key of a document that has no account
  // address.
  const std::string want = a ? address_key(a->settings.email) : std::string();
  const std::string shown = address_key(document.account().email);
  // Mail of accounts that were removed goes with them.
  std::erase_if(other_documents, [&](const auto& entry) {
    return find_account_by_address(accounts, entry.first) == nullptr;
  });
  // When the document already belongs to the wanted account nothing is swapped, though mail of
  // removed accounts has still been dropped.
  if (want == shown) return false;
  // Mail gathered before any account owned it is the selected account's.
  if (shown.empty() && a != nullptr) {
    // Mail gathered before any account owned it is adopted in place, and the selection is kept.
    document.set_account(a->settings);
    return false;
  }
  // The document in view is kept aside only when its account still exists; otherwise it is dropped
  // when it is overwritten below.
  if (!shown.empty() && find_account_by_address(accounts, shown) != nullptr) {
    other_documents.insert_or_assign(shown, std::move(document));
  }
  // A kept document comes back with its revision renewed, since the caches compare only revisions
  // against the document in view.
  if (auto kept = other_documents.find(want); kept != other_documents.end()) {
    document = std::move(kept->second);
    other_documents.erase(kept);
    document.renew_revision();
  } else {
    // With no kept mail the account starts with an empty document, built with default settings
    // when no account is active.
    document = MailDocument(a ? a->settings : AccountSettings{});
  }
  // The selection, the marks, bulk mode and the search belonged to the other mail, so they are
  // reset.
  selected.reset();
  marked.clear();
  bulk_mode = false;
  query.clear();
  changed = true;
  return true;
}

MailDocument* MailView::document_of(std::string_view email) {
  // An empty or blank address matches no account.
  const std::string key = address_key(email);
  if (key.empty()) return nullptr;
  if (address_key(document.account().email) == key) return &document;
  const MailAccount* owner = find_account_by_address(accounts, key);
  if (owner == nullptr) return nullptr;
  // try_emplace creates an empty document only when none is kept for the key; an existing document
  // is returned as it is.
  return &other_documents.try_emplace(key, owner->settings).first->second;
}

// --- navigation ---

void MailView::select_folder(FolderRole role) {
  folder = role;
  // The query is cleared before select_newest so that the newest row comes from the folder rather
  // than from search hits.
  query.clear();
  select_newest();
  const MailAccount* a = account();
  // The same refresh as F5 and the refresh button: the shell reports it
  // and restarts the automatic refresh's clock.
  if (a != nullptr && !a->settings.email.empty()) push_intent(ShellIntent::Refresh{});
  changed = true;
}

bool MailView::open_message(const Uuid& id) {
  const MessageRecord* m = document.get(id);
  if (m == nullptr) return false;
  selected = id;
  // The folder follows the message, so opening a search hit switches to that message's folder.
  folder = m->folder;
  query.clear();
  preview = false;
  // Every unread message of the conversation it opens is read now, on the
  // server as in the list (which counts the conversation read).
  std::vector<Uuid> unread;
  for (const MessageRecord* message : open_conversation(document, id)) {
    if (!message->read) unread.push_back(message->id);
  }
  // The message itself is added when the conversation did not include it, so it is marked read
  // even then.
  if (!m->read &&
      std::find(unread.begin(), unread.end(), id) == unread.end()) {
    unread.push_back(id);
  }
  // Each set_read records its own action and queues its own flag sync.
  for (const Uuid& message : unread) set_read(message, true);
  push_intent(ShellIntent::ShowReader{});
  return true;
}

bool MailView::preview_message(const Uuid& id) {
  const MessageRecord* m = document.get(id);
  if (m == nullptr) return false;
  selected = id;
  folder = m->folder;
  query.clear();
  preview = true;
  // previewed keeps the id after the selection moves on.
  previewed = id;
  push_intent(ShellIntent::ShowReader{});
  return true;
}

void MailView::browse(int step) {
  const auto& rows = visible_rows();
  if (rows.empty()) return;
  // With no selection, or one that is not among the rows, the first row is selected whatever the
  // step.
  std::ptrdiff_t index = 0;
  const auto at = std::find_if(rows.begin(), rows.end(), [&](const ListRow& r) {
    return selected && r.message_id == *selected;
  });
  if (at != rows.end()) {
    // Example: at row 0 with a step of −1 the clamp keeps 0; at the last of 5 rows with a step of
    // +1 it stays at 4.
    index = std::clamp<std::ptrdiff_t>((at - rows.begin()) + step, 0,
                                       static_cast<std::ptrdiff_t>(rows.size()) - 1);
  }
  selected = rows[static_cast<std::size_t>(index)].message_id;
  changed = true;
}

// --- bulk selection ---

void MailView::toggle_mark(const Uuid& id) {
  // Marking enters bulk mode, and unmarking the last mark leaves bulk mode on.
  bulk_mode = true;
  if (auto it = std::find(marked.begin(), marked.end(), id); it != marked.end()) {
    marked.erase(it);
  } else {
    marked.push_back(id);
  }
  changed = true;
}

// Rows that are already marked are skipped so each id appears once, and marks outside the visible
// rows are kept.
void MailView::select_all() {
  bulk_mode = true;
  for (const auto& row : visible_rows()) {
    if (std::find(marked.begin(), marked.end(), row.message_id) == marked.end()) {
      marked.push_back(row.message_id);
    }
  }
  changed = true;
}

void MailView::toggle_bulk() {
  if (bulk_mode) {
    leave_bulk();
    return;
  }
  bulk_mode = true;
  search_focused = false;
  changed = true;
}

void MailView::leave_bulk() {
  bulk_mode = false;
  marked.clear();
  changed = true;
}

// Marks whose messages have left the document are skipped, so every id returned can be looked up.
std::vector<Uuid> MailView::marked_ids() const {
  std::vector<Uuid> out;
  for (const auto& id : marked) {
    if (document.get(id) != nullptr) out.push_back(id);
  }
  return out;
}

// --- message commands ---

void MailView::set_read(const Uuid& id, bool read) {
  // Unknown ids are ignored; otherwise the document update, the recorded action and the engine
  // sync follow in that order.
  if (document.get(id) == nullptr) return;
  document.update_read(id, read);
  record(MailAction{MailAction::SetRead{{id.to_string()}, read}});
  EngineRequest::SyncFlags sync;
  // The sync is filled from the record after the update, so it carries the new flag.
  sync.message = *document.get(id);
  queue(std::move(sync));
}

void MailView::toggle_star(const Uuid& id) {
  if (document.get(id) == nullptr) return;
  // toggle_starred returns the new state, and that state is what gets recorded.
  const bool starred = document.toggle_starred(id);
  record(MailAction{MailAction::SetStarred{{id.to_string()}, starred}});
  EngineRequest::SyncFlags sync;
  sync.message = *document.get(id);
  queue(std::move(sync));
}

void MailView::move_to(const Uuid& id, FolderRole role) {
  const MessageRecord* m = document.get(id);
  if (m == nullptr) return;
  EngineRequest::Move move;
  move.message = *m;  // still in the folder it leaves
  move.target = role;
  document.update_folder(id, role);
  record(MailAction{MailAction::Move{{id.to_string()}, std::string(folder_key(role))}});
  queue(std::move(move));
}

// Only a message already in Trash is purged; any other message goes to Trash through move_to.
void MailView::delete_message(const Uuid& id) {
  const MessageRecord* m = document.get(id);
  if (m == nullptr) return;
  if (m->folder != FolderRole::Trash) {
    move_to(id, FolderRole::Trash);
    return;
  }
  EngineRequest::Purge purge;
  purge.message = *m;
  document.remove_or_trash(id);
  record(MailAction{MailAction::Purge{{id.to_string()}}});
  queue(std::move(purge));
}

// The selection and the row are read before the switch, because a move or a delete can drop the
// message from the visible rows.
void MailView::command(const Uuid& id, MessageCommand code) {
  const MessageRecord* m = document.get(id);
  if (m == nullptr) return;
  const bool was_selected = selected == id;
  const std::optional<std::size_t> row = row_of(id);
  switch (code) {
    // Reply, forward, read and star return early because the message stays listed, so the
    // selection is left alone.
    case MessageCommand::Reply:
      push_intent(ShellIntent::Reply{id});
      return;
    case MessageCommand::ReplyAll:
      push_intent(ShellIntent::ReplyAll{id});
      return;
    case MessageCommand::Forward:
      push_intent(ShellIntent::Forward{id});
      return;
    case MessageCommand::ToggleRead:
      set_read(id, !m->read);
      return;
    case MessageCommand::ToggleStar:
      toggle_star(id);
      return;
    case MessageCommand::Archive:
      move_to(id, FolderRole::Archive);
      break;
    case MessageCommand::Delete:
      delete_message(id);
      break;
    case MessageCommand::MoveToInbox:
      move_to(id, FolderRole::Inbox);
      break;
    case MessageCommand::MarkJunk:
      move_to(id, FolderRole::Junk);
      break;
  }
  // Only archive, delete, move-to-inbox and junk reach this call.
  after_removal(was_selected, row);
}

std::size_t MailView::bulk(BulkKind kind) {
  // The marks are filtered to messages still in the document, so the get calls below find records.
  const std::vector<Uuid> ids = marked_ids();
  std::vector<Uuid> acted;
  switch (kind) {
    case BulkKind::Archive:
    case BulkKind::MoveToTrash: {
      const FolderRole target = kind == BulkKind::Archive ? FolderRole::Archive : FolderRole::Trash;
      for (const auto& id : ids) {
        const MessageRecord* m = document.get(id);
        // Moving to Trash skips messages already in Trash; Archive moves every marked message,
        // including ones already archived.
        if (kind == BulkKind::MoveToTrash && m->folder == FolderRole::Trash) continue;
        EngineRequest::Move move;
        move.message = *m;
        move.target = target;
        document.update_folder(id, target);
        queue(std::move(move));
        acted.push_back(id);
      }
      if (!acted.empty()) {
        // One action covers all the moved messages.
        record(MailAction{MailAction::Move{id_texts(acted), std::string(folder_key(target))}});
      }
      break;
    }
    case BulkKind::DeletePermanently: {
      for (const auto& id : ids) {
        // Permanent deletion is all or nothing: if any marked message is outside Trash, nothing is
        // purged, the marks stay and 0 is returned.
        if (document.get(id)->folder != FolderRole::Trash) return 0;
      }
      for (const auto& id : ids) {
        EngineRequest::Purge purge;
        purge.message = *document.get(id);
        document.remove_or_trash(id);
        queue(std::move(purge));
        acted.push_back(id);
      }
      if (!acted.empty()) record(MailAction{MailAction::Purge{id_texts(acted)}});
      break;
    }
    // Read changes return without clearing the marks or moving the selection.
    case BulkKind::MarkRead:
    case BulkKind::MarkUnread: {
      const bool read = kind == BulkKind::MarkRead;
      for (const auto& id : ids) {
        document.update_read(id, read);
        EngineRequest::SyncFlags sync;
        sync.message = *document.get(id);
        queue(std::move(sync));
        acted.push_back(id);
      }
      if (!acted.empty()) record(MailAction{MailAction::SetRead{id_texts(acted), read}});
      return acted.size();
    }
  }
  // After moves and purges the marks are cleared and the newest row is selected.
  marked.clear();
  select_newest();
  return acted.size();
}

// A zero count leaves the status text as it was.
std::size_t MailView::run_bulk(BulkKind kind) {
  const std::size_t n = bulk(kind);
  if (n == 0) return 0;
  switch (kind) {
    case BulkKind::Archive:
      status = archived_text(n);
      break;
    case BulkKind::MoveToTrash:
      status = trashed_text(n);
      break;
    case BulkKind::MarkRead:
      status = marked_read_text(n);
      break;
    case BulkKind::MarkUnread:
      status = marked_unread_text(n);
      break;
    case BulkKind::DeletePermanently:
      status = "Permanently deleted " + std::to_string(n) + " trashed message" +
               std::string(plural_suffix(n));
      break;
  }
  return n;
}

void MailView::after_removal(bool was_selected, std::optional<std::size_t> row) {
  const auto& rows = visible_rows();
  // Checks whether the current selection is still among the rows after the change.
  const bool still_shown =
      selected && std::any_of(rows.begin(), rows.end(),
                              [&](const ListRow& r) { return r.message_id == *selected; });
  // Example: when the selected message was at row 4 of 5, four rows remain and min(4, 3) picks row
  // 3. Without a known row, or with no rows left, the newest row is selected.
  if (!was_selected && still_shown) {
    changed = true;  // another row left; the selection stays where it is
  } else if (was_selected && row && !rows.empty()) {
    // The row that took its place (the one below), or the last when it was last.
    selected = rows[std::min(*row, rows.size() - 1)].message_id;
    changed = true;
  } else {
    select_newest();
  }
  // The list column comes back only when the removed message was the selected one in the narrow
  // layout with the reader showing.
  if (was_selected && narrow && reader_shown) push_intent(ShellIntent::ShowList{});
}

// This is a linear search over the visible rows; it returns nullopt when the message is not
// listed, such as a message in another folder or one the search leaves out.
std::optional<std::size_t> MailView::row_of(const Uuid& id) const {
  const auto& rows = visible_rows();
  const auto at = std::find_if(rows.begin(), rows.end(),
                               [&](const ListRow& r) { return r.message_id == id; });
  if (at == rows.end()) return std::nullopt;
  return static_cast<std::size_t>(at - rows.begin());
}

}  // namespace mail
