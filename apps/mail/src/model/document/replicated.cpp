/*
 * Keeps per-message user state (read, starred, folder, labels, presence), user folders and one
 * draft in a ReplicatedDocument, under paths keyed by the message id's text, and lays that state
 * over a MailDocument. Fetched messages pass through apply_server_defaults, which fills only flags
 * not yet set, so local choices win over the server's. apply_overlay then copies the stored flags
 * onto the records and removes messages marked absent or purged. User actions arrive as MailAction
 * variants through apply_action, which cuts or refuses their input and skips ids that are not
 * present before writing.
 */
#include "model/document/replicated.h"

#include <algorithm>

#include "model/checks/draft_checks.h"
#include "model/record/stable_id.h"
#include "model/record/text.h"

namespace mail {

namespace {

using persist::Path;

// Paths: flags/<key> holds read, starred, folder and labels; messages/<key> holds present and
// purged.
Path flags(std::string_view key) {
  return {"flags", std::string(key)};
}
Path flag(std::string_view key, const char* leaf) {
  return {"flags", std::string(key), leaf};
}
Path presence(std::string_view key) {
  return {"messages", std::string(key)};
}
Path presence(std::string_view key, const char* leaf) {
  return {"messages", std::string(key), leaf};
}
Path labels_path(std::string_view key) {
  return {"flags", std::string(key), "labels"};
}

// The fields discard_draft clears; the draft map itself stays.
constexpr std::array<const char*, 11> draft_keys{
    "to",           "cc",          "bcc",         "subject",    "body", "html_body",
    "calendar_ics", "attachments", "in_reply_to", "references", "from"};

// A string value, or the key removed when there is none.
void put_or_remove(ReplicatedDocument& doc, const char* key, const std::optional<std::string>& v) {
  // Removing rather than skipping keeps an absent optional field from leaving the previous draft's
  // value in place.
  if (v)
    doc.put_string({"draft", key}, *v);
  else if (doc.has({"draft", key}))
    doc.remove({"draft", key});
}

}  // namespace

// A purged message is never present; otherwise only an explicit present=true counts, so a presence
// map without that value reads as absent.
bool is_present(const ReplicatedDocument& doc, std::string_view key) {
  if (doc.is_map(presence(key))) {
    if (doc.get_bool(presence(key, "purged")) == true) return false;
    return doc.get_bool(presence(key, "present")) == true;
  }
  // Documents from before presence was recorded: a flags entry means known.
  return doc.is_map(flags(key));
}

// Hidden needs a presence map and an explicit purged=true or present=false; a missing present
// value is neither hidden nor present.
bool is_hidden(const ReplicatedDocument& doc, std::string_view key) {
  if (!doc.is_map(presence(key))) return false;
  return doc.get_bool(presence(key, "purged")) == true ||
         doc.get_bool(presence(key, "present")) == false;
}

// An empty key is ignored and a purged message stays purged; otherwise present is set and a flags
// map is ensured, so the flags-only rule in is_present holds as well.
void mark_present(ReplicatedDocument& doc, std::string_view key) {
  if (key.empty()) return;
  doc.ensure_map(presence(key));
  if (doc.get_bool(presence(key, "purged")) == true) return;  // purged is final
  doc.put_bool(presence(key, "present"), true);
  doc.ensure_map(flags(key));
}

// Both values are written, so either test in is_hidden sees the message as hidden.
void mark_purged(ReplicatedDocument& doc, std::string_view key) {
  doc.ensure_map(presence(key));
  doc.put_bool(presence(key, "purged"), true);
  doc.put_bool(presence(key, "present"), false);
}

std::optional<bool> read_of(const ReplicatedDocument& doc, std::string_view key) {
  return doc.get_bool(flag(key, "read"));
}
std::optional<bool> starred_of(const ReplicatedDocument& doc, std::string_view key) {
  return doc.get_bool(flag(key, "starred"));
}
std::optional<FolderRole> folder_of(const ReplicatedDocument& doc, std::string_view key) {
  auto text = doc.get_string(flag(key, "folder"));
  if (!text) return std::nullopt;
  return parse_folder_key(*text);
}

// Items that are not strings are skipped.
std::vector<std::string> labels_of(const ReplicatedDocument& doc, std::string_view key) {
  std::vector<std::string> out;
  for (auto& v : doc.items(labels_path(key)))
    if (auto* s = std::get_if<std::string>(&v)) out.push_back(std::move(*s));
  return out;
}

// Each put ensures the flags map first, since the leaf is written inside it.
void put_read(ReplicatedDocument& doc, std::string_view key, bool value) {
  doc.ensure_map(flags(key));
  doc.put_bool(flag(key, "read"), value);
}
void put_starred(ReplicatedDocument& doc, std::string_view key, bool value) {
  doc.ensure_map(flags(key));
  doc.put_bool(flag(key, "starred"), value);
}
void put_folder(ReplicatedDocument& doc, std::string_view key, FolderRole role) {
  doc.ensure_map(flags(key));
  doc.put_string(flag(key, "folder"), folder_key(role));
}

// Empty labels are ignored, and a label already in the list is not added again.
void add_label(ReplicatedDocument& doc, std::string_view key, std::string_view label) {
  if (label.empty()) return;
  doc.ensure_list(labels_path(key));
  for (const auto& v : doc.items(labels_path(key))) {
    if (auto* s = std::get_if<std::string>(&v); s && *s == label) return;
  }
  doc.push_string(labels_path(key), label);
}

// Only the first equal entry is removed; its index comes from the snapshot taken before the
// removal.
void remove_label(ReplicatedDocument& doc, std::string_view key, std::string_view label) {
  doc.ensure_list(labels_path(key));
  const auto items = doc.items(labels_path(key));
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (auto* s = std::get_if<std::string>(&items[i]); s && *s == label) {
      doc.remove_at(labels_path(key), i);
      return;
    }
  }
}

// Only entries whose value is a string are listed, sorted by folder id.
std::vector<std::pair<std::string, std::string>> folders(const ReplicatedDocument& doc) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& id : doc.keys({"folders"})) {
    if (auto name = doc.get_string({"folders", id})) out.emplace_back(id, std::move(*name));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

// An existing id has its name replaced.
void create_folder(ReplicatedDocument& doc, std::string_view id, std::string_view name) {
  if (id.empty()) return;
  doc.ensure_map({"folders"});
  doc.put_string({"folders", std::string(id)}, name);
}

// Only ids already in the folders map are renamed or deleted, so a rename never creates a folder.
void rename_folder(ReplicatedDocument& doc, std::string_view id, std::string_view name) {
  if (id.empty() || !doc.is_map({"folders"}) || !doc.has({"folders", std::string(id)})) return;
  doc.put_string({"folders", std::string(id)}, name);
}

void delete_folder(ReplicatedDocument& doc, std::string_view id) {
  if (id.empty() || !doc.is_map({"folders"}) || !doc.has({"folders", std::string(id)})) return;
  doc.remove({"folders", std::string(id)});
}

// A document without a draft map gives a default DraftData; missing text fields read as empty
// strings.
DraftData load_draft(const ReplicatedDocument& doc) {
  DraftData d;
  if (!doc.is_map({"draft"})) return d;
  auto text = [&](const char* key) { return doc.get_string({"draft", key}).value_or(""); };
  d.to = text("to");
  d.cc = text("cc");
  d.bcc = text("bcc");
  d.subject = text("subject");
  d.body = text("body");
  d.html_body = doc.get_string({"draft", "html_body"});
  // An invitation that fails is_bounded_invitation is dropped rather than loaded.
  if (auto ics = doc.get_string({"draft", "calendar_ics"}); ics && is_bounded_invitation(*ics))
    d.calendar_ics = std::move(*ics);
  d.from = doc.get_string({"draft", "from"});
  // Parsed without exceptions; an unparsable value, a non-array, or any item
  // draft_attachment_from_json rejects leaves attachments at their default, so the list is taken
  // whole or not at all.
  if (auto json = doc.get_string({"draft", "attachments"})) {
    const auto parsed = nlohmann::json::parse(*json, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_array()) {
      std::vector<DraftAttachment> list;
      bool ok = true;
      for (const auto& item : parsed) {
        auto a = draft_attachment_from_json(item);
        if (!a) {
          ok = false;
          break;
        }
        list.push_back(std::move(*a));
      }
      if (ok) d.attachments = validate_list(list);
    }
  }
  // A parent that is not message-id text is dropped.
  if (auto parent = doc.get_string({"draft", "in_reply_to"}); parent && is_message_id_text(*parent))
    d.in_reply_to = std::move(*parent);
  // Non-string entries are skipped before usable_references filters the rest.
  if (auto json = doc.get_string({"draft", "references"})) {
    const auto parsed = nlohmann::json::parse(*json, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_array()) {
      std::vector<std::string> ids;
      for (const auto& item : parsed)
        if (item.is_string()) ids.push_back(item.get<std::string>());
      d.references = usable_references(ids);
    }
  }
  return d;
}

// The plain text fields are always written; calendar_ics and from are removed when unset.
void save_draft(ReplicatedDocument& doc, const DraftData& draft) {
  doc.ensure_map({"draft"});
  doc.put_string({"draft", "to"}, draft.to);
  doc.put_string({"draft", "cc"}, draft.cc);
  doc.put_string({"draft", "bcc"}, draft.bcc);
  doc.put_string({"draft", "subject"}, draft.subject);
  doc.put_string({"draft", "body"}, draft.body);
  if (draft.html_body) doc.put_string({"draft", "html_body"}, *draft.html_body);
  put_or_remove(doc, "calendar_ics", draft.calendar_ics);
  put_or_remove(doc, "from", draft.from);
  // A new draft does not inherit the thread of the one it replaces.
  std::optional<std::string> parent;
  // Only valid message-id text is kept as the parent; anything else removes the stored one.
  if (draft.in_reply_to && is_message_id_text(*draft.in_reply_to)) parent = draft.in_reply_to;
  put_or_remove(doc, "in_reply_to", parent);
  std::optional<std::string> references;
  // Visible ASCII only, so the array always serialises.
  if (auto ids = usable_references(draft.references); !ids.empty())
    references = nlohmann::json(ids).dump();
  put_or_remove(doc, "references", references);
  try {
    // ordered_json keeps each attachment's keys in the order draft_attachment_to_json wrote them.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& a : draft.attachments) list.push_back(draft_attachment_to_json(a));
    doc.put_string({"draft", "attachments"}, list.dump());
  } catch (const nlohmann::json::exception&) {
    // Not serialisable (invalid UTF-8 in a name): the stored list stays.
  }
}

void discard_draft(ReplicatedDocument& doc) {
  doc.ensure_map({"draft"});
  for (const char* key : draft_keys)
    if (doc.has({"draft", key})) doc.remove({"draft", key});
}

namespace {

// Mail fetched before message ids belonged to an account was kept under the
// id of its Message-ID alone. The first time an account's id is seen, it
// takes over what was recorded there, so local changes survive the change of
// key. The old entry stays: another account may hold the same message.
void adopt_unscoped_state(ReplicatedDocument& doc, const MessageRecord& record,
                          const std::string& key) {
  // Nothing is adopted without a Message-ID or once the scoped key has any state of its own, so
  // adoption happens only on the first sighting.
  if (!record.message_id || doc.is_map(presence(key)) || doc.is_map(flags(key))) return;
  const std::string old = stable_message_id(*record.message_id).to_string();
  // The old key must differ and hold something; a purged old entry makes the new one purged, and
  // nothing else is copied.
  if (old == key || !(doc.is_map(presence(old)) || doc.is_map(flags(old)))) return;
  if (doc.get_bool(presence(old, "purged")) == true) {
    mark_purged(doc, key);
    return;
  }
  // Only values actually stored under the old key are copied, and labels are merged without
  // duplicates.
  if (auto v = read_of(doc, old)) put_read(doc, key, *v);
  if (auto v = starred_of(doc, old)) put_starred(doc, key, *v);
  if (auto v = folder_of(doc, old)) put_folder(doc, key, *v);
  for (const std::string& label : labels_of(doc, old)) add_label(doc, key, label);
}

}  // namespace

void apply_server_defaults(ReplicatedDocument& doc, const MessageRecord& record) {
  const std::string key = record.id.to_string();
  // Adoption must come first: mark_present creates the presence map, after which
  // adopt_unscoped_state would see existing state and do nothing.
  adopt_unscoped_state(doc, record, key);
  mark_present(doc, key);
  // Each flag takes the server's value only while unset, so a local change, replicated or adopted,
  // outlives later fetches.
  if (!doc.get_bool(flag(key, "read"))) put_read(doc, key, record.read);
  if (!doc.get_bool(flag(key, "starred"))) put_starred(doc, key, record.starred);
  if (!doc.get_string(flag(key, "folder"))) put_folder(doc, key, record.folder);
}

void apply_overlay(const ReplicatedDocument& doc, MailDocument& mail) {
  // A copy, because removing and upserting change mail.order() while the ids are walked.
  const std::vector<Uuid> all = mail.order();
  apply_overlay(doc, mail, all);
}

void apply_overlay(const ReplicatedDocument& doc, MailDocument& mail, std::span<const Uuid> ids) {
  std::vector<Uuid> hidden;
  for (const auto& id : ids)
    if (mail.get(id) != nullptr && is_hidden(doc, id.to_string())) hidden.push_back(id);
  for (const auto& id : hidden) mail.remove(id);

  // Without a flags map no record has stored flags, so only the removals apply.
  if (!doc.is_map({"flags"})) return;
  std::vector<MessageRecord> changed;
  for (const auto& id : ids) {
    const MessageRecord* record = mail.get(id);
    if (record == nullptr) continue;
    const std::string key = id.to_string();
    if (!doc.is_map(flags(key))) continue;
    // Each unset value falls back to the record's own, while labels are taken from the document
    // alone.
    const bool read = read_of(doc, key).value_or(record->read);
    const bool starred = starred_of(doc, key).value_or(record->starred);
    const FolderRole folder = folder_of(doc, key).value_or(record->folder);
    std::vector<std::string> labels = labels_of(doc, key);
    // An unchanged record is skipped, so it keeps its revision and is not logged as changed.
    if (read == record->read && starred == record->starred && folder == record->folder &&
        labels == record->labels)
      continue;
    MessageRecord r = *record;
    r.read = read;
    r.starred = starred;
    r.folder = folder;
    r.labels = std::move(labels);
    changed.push_back(std::move(r));
  }
  // Upserts wait until the loop ends because each one invalidates the pointers get returned; an
  // existing id keeps its place in the order.
  for (auto& r : changed) mail.upsert(std::move(r));
}

namespace {

// Ids go through normalize_ids, then any not present (unknown or purged) is dropped, so actions
// never touch a purged message.
std::vector<std::string> present_ids(const ReplicatedDocument& doc,
                                     const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  for (auto& id : normalize_ids(ids))
    if (is_present(doc, id)) out.push_back(std::move(id));
  return out;
}

// What a mail action may store: longer texts are cut, not refused.
constexpr std::size_t max_label_chars = 128;
constexpr std::size_t max_folder_name_chars = 96;

// Purge acts only when every id names a message that is in Trash now.
std::expected<void, ActionError> purge_from_trash(ReplicatedDocument& doc,
                                                  const std::vector<std::string>& requested) {
  // All or nothing: an empty list, or any id not present or whose stored folder flag is not Trash,
  // refuses the whole purge and writes nothing. The test reads the replicated flag, not a
  // MailDocument record.
  const auto ids = normalize_ids(requested);
  const bool all_in_trash =
      !ids.empty() && std::all_of(ids.begin(), ids.end(), [&](const std::string& key) {
        return is_present(doc, key) &&
               doc.get_string(flag(key, "folder")) == folder_key(FolderRole::Trash);
      });
  if (!all_in_trash)
    return std::unexpected(
        ActionError{purge_precondition_code, std::string(purge_precondition_message)});
  for (const auto& key : ids) mark_purged(doc, key);
  return {};
}

}  // namespace

// Only Purge can fail; other actions with unusable input return success and write nothing.
std::expected<void, ActionError> apply_action(ReplicatedDocument& doc, const MailAction& action) {
  using A = MailAction;
  return std::visit(
      [&](const auto& a) -> std::expected<void, ActionError> {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, A::SetRead>) {
          for (const auto& key : present_ids(doc, a.ids)) put_read(doc, key, a.read);
        } else if constexpr (std::is_same_v<T, A::SetStarred>) {
          for (const auto& key : present_ids(doc, a.ids)) put_starred(doc, key, a.starred);
        } else if constexpr (std::is_same_v<T, A::Move>) {
          // An unknown folder key is ignored rather than refused.
          const auto role = parse_folder_key(a.folder);
          if (!role) return {};
          for (const auto& key : present_ids(doc, a.ids)) put_folder(doc, key, *role);
        } else if constexpr (std::is_same_v<T, A::Purge>) {
          return purge_from_trash(doc, a.ids);
        } else if constexpr (std::is_same_v<T, A::AddLabel> || std::is_same_v<T, A::RemoveLabel>) {
          // Labels are cut to max_label_chars; one that is empty after cleaning is ignored.
          const std::string label = clean_text(a.label, max_label_chars, false);
          if (label.empty()) return {};
          for (const auto& key : present_ids(doc, a.ids)) {
            if constexpr (std::is_same_v<T, A::AddLabel>)
              add_label(doc, key, label);
            else
              remove_label(doc, key, label);
          }
        } else if constexpr (std::is_same_v<T, A::CreateFolder> ||
                             std::is_same_v<T, A::RenameFolder>) {
          const std::string name = clean_text(a.name, max_folder_name_chars, false);
          // An id longer than max_id_chars or an empty cleaned name skips the action.
          if (utf8_length(a.id) > max_id_chars || name.empty()) return {};
          if constexpr (std::is_same_v<T, A::CreateFolder>)
            create_folder(doc, a.id, name);
          else
            rename_folder(doc, a.id, name);
        } else if constexpr (std::is_same_v<T, A::DeleteFolder>) {
          if (utf8_length(a.id) > max_id_chars) return {};
          delete_folder(doc, a.id);
        } else if constexpr (std::is_same_v<T, A::SaveDraft>) {
          // The draft is passed through bounded_draft before anything is stored.
          save_draft(doc, bounded_draft(a.draft));
        } else if constexpr (std::is_same_v<T, A::DiscardDraft>) {
          discard_draft(doc);
        }
        return {};
      },
      action.value);
}

}  // namespace mail
