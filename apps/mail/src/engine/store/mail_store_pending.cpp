// The queue of changes made here that the server has not confirmed yet, kept
// in the account's store beside the messages they change.
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>

#include "engine/store/mail_store.h"
#include "engine/store/message_rows.h"

namespace mail::store {
namespace {

using nlohmann::json;

std::string_view kind_text(PendingKind kind) {
  switch (kind) {
    case PendingKind::Flags:
      return "flags";
    case PendingKind::Move:
      return "move";
    case PendingKind::Purge:
      return "purge";
  }
  return "flags";
}

// Unknown text gives nullopt, which pending_changes reads as a Flags change.
std::optional<PendingKind> kind_of_text(std::string_view text) {
  if (text == "flags") return PendingKind::Flags;
  if (text == "move") return PendingKind::Move;
  if (text == "purge") return PendingKind::Purge;
  return std::nullopt;
}

// What a replay needs of the message, and its subject to name it by.
std::string payload(const PendingChange& c) {
  // The payload is written as JSON. message_id is written only when the record has one, and target
  // only for a Move, so read_payload treats both keys as optional.
  const MessageRecord& m = c.message;
  json j = {{"folder", folder_key(m.folder)},
            {"mailbox", m.location.mailbox},
            {"uidvalidity", m.location.uidvalidity},
            {"uid", m.location.uid},
            {"read", m.read},
            {"starred", m.starred},
            {"subject", m.subject}};
  if (m.message_id) j["message_id"] = *m.message_id;
  if (c.kind == PendingKind::Move) j["target"] = folder_key(c.target);
  return j.dump();
}

// NB: a payload this code cannot read is kept as an empty change: the replay
// cannot find its message and drops it with a status, rather than the queue
// failing as a whole.
void read_payload(const std::string& text, PendingChange& c) {
  // Parsing with exceptions off turns unreadable text into a discarded value rather than an
  // object, so the change keeps its defaults.
  json j = json::parse(text, nullptr, false);
  if (!j.is_object()) return;
  MessageRecord& m = c.message;
  m.folder = parse_folder_key(j.value("folder", std::string())).value_or(FolderRole::Inbox);
  m.location.mailbox = j.value("mailbox", std::string());
  m.location.uidvalidity = j.value("uidvalidity", std::uint32_t{0});
  m.location.uid = j.value("uid", std::uint32_t{0});
  m.read = j.value("read", false);
  m.starred = j.value("starred", false);
  m.subject = j.value("subject", std::string());
  // The Message-ID is taken only when it is a string; otherwise the optional stays empty.
  if (auto id = j.find("message_id"); id != j.end() && id->is_string())
    m.message_id = id->get<std::string>();
  // Target is read for every kind. For a change other than Move the key is absent, so target falls
  // back to Inbox.
  c.target = parse_folder_key(j.value("target", std::string())).value_or(FolderRole::Inbox);
}

// Wall-clock seconds, used as a change's created time when the caller left it 0.
std::int64_t now_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// The stored rows the change acts on: by location where the message has one
// (the same Message-ID may be stored in several mailboxes), else by id.
struct Target {
  // SQL condition using numbered parameters that start at the `first` passed to target_of.
  std::string where;
  // Binds exactly the parameters that `where` names.
  std::function<void(Statement&)> bind;
};

// `first` is the first parameter number the statement leaves free. Flags binds ?1 and ?2 itself,
// so it passes 3 and gets "mailbox = ?3 AND uid = ?4 AND uidvalidity = ?5". The lambdas capture
// the record by value, so `bind` does not depend on the caller's record.
Target target_of(const MessageRecord& m, int first) {
  const std::string a = "?" + std::to_string(first);
  const std::string b = "?" + std::to_string(first + 1);
  if (m.location.known())
    return {"mailbox = " + a + " AND uid = " + b + " AND uidvalidity = ?" + std::to_string(first + 2),
            [m, first](Statement& s) {
              s.bind(first, m.location.mailbox)
                  .bind(first + 1, static_cast<std::int64_t>(m.location.uid))
                  .bind(first + 2, static_cast<std::int64_t>(m.location.uidvalidity));
            }};
  // Without a location, the rows are matched by id and by role (the folder role stored as an
  // integer).
  return {"id = " + a + " AND role = " + b, [m, first](Statement& s) {
            s.bind(first, m.id.to_string()).bind(first + 1, static_cast<std::int64_t>(m.folder));
          }};
}

}  // namespace

// The transaction begins before anything changes. Every early return destroys `tx`, which rolls
// back, so the message change and its queue entry are stored together or not at all.
std::expected<std::int64_t, StoreError> MailStore::queue_change(const PendingChange& change) {
  auto tx = Transaction::begin(db_);
  if (!tx) return std::unexpected(tx.error());
  const MessageRecord& m = change.message;
  const std::string id = m.id.to_string();
  switch (change.kind) {
    case PendingKind::Flags: {
      const Target t = target_of(m, 3);
      auto s = db_.prepare("UPDATE messages SET seen = ?1, flagged = ?2 WHERE " + t.where);
      if (!s) return std::unexpected(s.error());
      s->bind(1, std::int64_t{m.read}).bind(2, std::int64_t{m.starred});
      t.bind(*s);
      if (auto ok = s->run(); !ok) return std::unexpected(ok.error());
      // The whole wanted state replaces what an earlier change asked for,
      // unless a move or a purge of the message came in between.
      auto older = db_.prepare(
          "DELETE FROM pending WHERE message = ?1 AND kind = 'flags' AND seq > "
          "(SELECT COALESCE(MAX(seq), 0) FROM pending WHERE message = ?1 AND kind != 'flags')");
      if (!older) return std::unexpected(older.error());
      // The delete runs before the insert below, so the new change never deletes itself. Example:
      // queued flags 4, move 5, flags 6; the highest non-flags seq is 5, so 6 goes and 4 stays.
      older->bind(1, id);
      if (auto ok = older->run(); !ok) return std::unexpected(ok.error());
      break;
    }
    case PendingKind::Move: {
      // ?1 holds the new role, so the location parameters start at 2.
      const Target t = target_of(m, 2);
      auto s = db_.prepare("UPDATE messages SET role = ?1 WHERE " + t.where);
      if (!s) return std::unexpected(s.error());
      s->bind(1, static_cast<std::int64_t>(change.target));
      t.bind(*s);
      if (auto ok = s->run(); !ok) return std::unexpected(ok.error());
      break;
    }
    case PendingKind::Purge: {
      // remove_rows binds only the condition, so parameters start at 1. It also lowers the
      // raw-byte total and drops the rows' search entries.
      const Target t = target_of(m, 1);
      if (auto ok = remove_rows(db_, "WHERE " + t.where, t.bind); !ok)
        return std::unexpected(ok.error());
      break;
    }
  }
  auto insert = db_.prepare(
      "INSERT INTO pending(kind, message, payload, created, attempts) VALUES(?1, ?2, ?3, ?4, 0)");
  if (!insert) return std::unexpected(insert.error());
  // attempts starts at 0 in the SQL. A created time of 0 means now.
  insert->bind(1, kind_text(change.kind))
      .bind(2, id)
      .bind(3, payload(change))
      .bind(4, change.created != 0 ? change.created : now_seconds());
  if (auto ok = insert->run(); !ok) return std::unexpected(ok.error());
  // seq is the pending table's AUTOINCREMENT key, so seqs are never reused. It is read before
  // commit, while it is still this insert's rowid.
  const std::int64_t seq = db_.last_rowid();
  if (auto ok = tx->commit(); !ok) return std::unexpected(ok.error());
  return seq;
}

std::expected<std::vector<PendingChange>, StoreError> MailStore::pending_changes() {
  auto s = db_.prepare(
      "SELECT seq, kind, message, payload, created, attempts FROM pending ORDER BY seq");
  if (!s) return std::unexpected(s.error());
  std::vector<PendingChange> out;
  for (;;) {
    auto row = s->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    PendingChange c;
    c.seq = s->integer(0);
    // Unreadable stored kinds and ids fall back to Flags and a default Uuid. The change is still
    // returned, not dropped.
    c.kind = kind_of_text(s->text(1)).value_or(PendingKind::Flags);
    c.message.id = Uuid::parse(s->text(2)).value_or(Uuid{});
    read_payload(s->text(3), c);
    c.created = s->integer(4);
    c.attempts = static_cast<int>(s->integer(5));
    out.push_back(std::move(c));
  }
  return out;
}

std::expected<std::int64_t, StoreError> MailStore::pending_count() {
  auto s = db_.prepare("SELECT COUNT(*) FROM pending");
  if (!s) return std::unexpected(s.error());
  auto row = s->step();
  if (!row) return std::unexpected(row.error());
  // COUNT(*) yields one row; the 0 only covers a step that returns none.
  return *row ? s->integer(0) : 0;
}

// An unknown seq deletes nothing and still succeeds.
std::expected<void, StoreError> MailStore::forget_change(std::int64_t seq) {
  auto s = db_.prepare("DELETE FROM pending WHERE seq = ?1");
  if (!s) return std::unexpected(s.error());
  s->bind(1, seq);
  return s->run();
}

std::expected<int, StoreError> MailStore::count_attempt(std::int64_t seq) {
  auto s = db_.prepare("UPDATE pending SET attempts = attempts + 1 WHERE seq = ?1 RETURNING attempts");
  if (!s) return std::unexpected(s.error());
  s->bind(1, seq);
  auto row = s->step();
  if (!row) return std::unexpected(row.error());
  // An unknown seq returns no row, which gives 0.
  const int attempts = *row ? static_cast<int>(s->integer(0)) : 0;
  // step stopped on the returned row; reset ends the statement and clears its binding.
  s->reset();
  return attempts;
}

}  // namespace mail::store
