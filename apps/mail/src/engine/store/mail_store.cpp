/*
 * Keeps an account's messages in SQLite: one row per mailbox and UID, a folders table holding each
 * mailbox's sync position, a search table keyed by message rowid, and a totals row counting stored
 * raw bytes. Opening migrates the schema in steps and moves a damaged or newer file aside. A sync
 * first writes the list's fields with body_pending set, fill_bodies later adds bodies and search
 * entries, and put_raw stores a whole message on demand; every write of raw bytes ends with
 * evict_raw keeping the total under raw_cap_. Reads turn rows back into MessageRecords through
 * read_records, in the column order of record_columns or list_columns.
 */
#include "engine/store/mail_store.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#include "engine/store/message_rows.h"
#include "engine/store/schema.h"
#include "message/reading/list_record.h"
#include "message/reading/record_builder.h"
#include "model/record/list_only.h"

namespace mail::store {
namespace {

using nlohmann::json;

// Whole seconds since the epoch; move_aside uses it as the suffix of a damaged store's new name.
std::int64_t now_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// `text` as a JSON string, escaped as nlohmann's dump escapes it (UTF-8
// kept as it is).
void append_json_string(std::string& out, std::string_view text) {
  // Only the quote, the backslash and bytes below 0x20 are escaped; every other byte, including
  // each byte of a multi-byte UTF-8 character, is appended as it is.
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The cast keeps bytes 0x80 and above, negative where char is signed, from being taken as
        // control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// An address as a JSON object ({"email", "name" when there is one}),
// written directly: a sync writes one or more per message, and making a JSON
// value first cost as much as the rest of the row's fields.
void append_address_json(std::string& out, const Address& a) {
  out += "{\"email\":";
  append_json_string(out, a.email);
  // The name key is written only when a name is present; address_of reads an empty name back as
  // absent.
  if (a.name) {
    out += ",\"name\":";
    append_json_string(out, *a.name);
  }
  out += '}';
}

std::string address_json(const Address& a) {
  std::string out;
  append_address_json(out, a);
  return out;
}

// A missing or non-string email leaves the email empty, and a non-object value gives an empty
// address, so damaged JSON never throws here.
Address address_of(const json& j) {
  Address a;
  if (j.is_object()) {
    if (auto e = j.find("email"); e != j.end() && e->is_string()) a.email = e->get<std::string>();
    if (auto n = j.find("name"); n != j.end() && n->is_string() && !n->get<std::string>().empty())
      a.name = n->get<std::string>();
  }
  return a;
}

// A size above one means an address already follows the "[", so each address but the first gets a
// comma; an empty list gives "[]".
std::string addresses_json(const std::vector<Address>& list) {
  std::string out = "[";
  for (const auto& a : list) {
    if (out.size() > 1) out += ',';
    append_address_json(out, a);
  }
  return out + ']';
}

// A recipients column holds their addresses, or (stored with the list's
// fields only) the fields as written, as a JSON string read on the way out.
std::vector<Address> addresses_of(const std::string& text) {
  // Text that does not parse gives a discarded value, which is neither string nor array, so the
  // result is empty. A JSON string holds recipients as written and is parsed by
  // written_recipients.
  std::vector<Address> out;
  json j = json::parse(text, nullptr, false);
  if (j.is_string()) return written_recipients(j.get_ref<const std::string&>());
  if (j.is_array())
    for (const auto& a : j) out.push_back(address_of(a));
  return out;
}

std::string recipients_json(const StoredMessage& m, bool cc) {
  // The fields as written are stored only while the body is still pending; once a body is there,
  // the record's parsed lists are stored instead.
  if (m.recipients_written && m.body_pending) {
    const std::string& written = cc ? m.recipients_written->cc : m.recipients_written->to;
    // Empty written text is stored as an empty array rather than as an empty string, and
    // addresses_of reads both as no recipients.
    if (written.empty()) return "[]";
    try {
      return json(written).dump();
    } catch (const json::type_error&) {
      // NB: not UTF-8 (a name in a legacy charset, unencoded): read now,
      // as the text could not be stored as it is.
      return addresses_json(written_recipients(written));
    }
  }
  return addresses_json(cc ? m.record.cc : m.record.to);
}

// An empty list skips building a JSON value.
std::string strings_json(const std::vector<std::string>& list) {
  if (list.empty()) return "[]";
  return json(list).dump();
}

// The UIDs in the first column of every row the query gives.
std::expected<std::vector<std::uint32_t>, StoreError> uids_of(Statement& query) {
  // A failed step returns its error at once; a step that yields no row ends the loop with the UIDs
  // gathered so far.
  std::vector<std::uint32_t> out;
  for (;;) {
    auto row = query.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    out.push_back(static_cast<std::uint32_t>(query.integer(0)));
  }
  return out;
}

// Elements that are not strings are dropped, and unparsable text gives an empty list.
std::vector<std::string> strings_of(const std::string& text) {
  std::vector<std::string> out;
  json j = json::parse(text, nullptr, false);
  if (j.is_array())
    for (const auto& s : j)
      if (s.is_string()) out.push_back(s.get<std::string>());
  return out;
}

// The attachments' names, types and sizes; their content stays in the raw message.
std::string attachments_json(const std::vector<AttachmentRecord>& list) {
  // content_key is written only when set, and the content itself never is.
  if (list.empty()) return "[]";
  json j = json::array();
  for (const auto& a : list) {
    json e = {{"filename", a.filename}, {"content_type", a.content_type}, {"size", a.size}};
    if (a.content_key) e["content_key"] = *a.content_key;
    j.push_back(std::move(e));
  }
  return j.dump();
}

// Elements that are not objects are skipped, and a missing filename, type or size reads as empty
// or zero.
std::vector<AttachmentRecord> attachments_of(const std::string& text) {
  std::vector<AttachmentRecord> out;
  json j = json::parse(text, nullptr, false);
  if (!j.is_array()) return out;
  for (const auto& e : j) {
    if (!e.is_object()) continue;
    AttachmentRecord a;
    a.filename = e.value("filename", std::string());
    a.content_type = e.value("content_type", std::string());
    a.size = e.value("size", std::uint64_t{0});
    if (auto k = e.find("content_key"); k != e.end() && k->is_string())
      a.content_key = k->get<std::string>();
    out.push_back(std::move(a));
  }
  return out;
}

// Names and addresses of sender, To and Cc, each followed by a space, for the search table's
// people column; an address without a name contributes only its email.
std::string people_text(const MessageRecord& r) {
  std::string out;
  auto add = [&](const Address& a) {
    if (a.name) out += *a.name + ' ';
    out += a.email + ' ';
  };
  add(r.from);
  for (const auto& a : r.to) add(a);
  for (const auto& a : r.cc) add(a);
  return out;
}

std::error_code move_aside(const std::filesystem::path& file, std::filesystem::path& to) {
  std::error_code ec;
  to = file;
  to += ".broken-" + std::to_string(now_seconds());
  std::filesystem::rename(file, to, ec);
  if (ec) return ec;
  for (const char* side : {"-wal", "-shm"}) {
    auto from = file;
    from += side;
    auto dest = to;
    dest += side;
    std::error_code ignored;
    if (std::filesystem::exists(from, ignored)) std::filesystem::rename(from, dest, ignored);
  }
  return {};
}

// Positions 0 to 18 as read_records reads them. The raw message comes back only for a complete row
// with attachments, the one case where read_records parses it again.
constexpr std::string_view record_columns =
    "id, message_id, seen, flagged, date, from_json, to_json, cc_json, subject, text, html, "
    "in_reply_to, refs_json, attachments_json, role, mailbox, uidvalidity, uid, "
    "CASE WHEN has_attachments AND complete THEN raw END";

// As record_columns, for the list: a preview of the text (characters, so
// never a cut character) after its leading blank space, no recipients, no
// HTML, no References and no raw message (as list_only makes them).
std::string list_columns() {
  // Same nineteen positions as record_columns, so read_records reads both. ltrim strips spaces,
  // tabs, carriage returns and line feeds, so "\n  Hi there" previews as "Hi there", cut to
  // list_preview_chars characters.
  return "id, message_id, seen, flagged, date, from_json, '[]', '[]', subject, "
         "substr(ltrim(text, ' ' || char(9, 13, 10)), 1, " + std::to_string(list_preview_chars) +
         "), NULL, in_reply_to, '[]', attachments_json, role, mailbox, uidvalidity, uid, NULL";
}

}  // namespace

// Splits on bytes at or below the space character and turns each word into a quoted prefix term,
// with inner quotes doubled, joined by AND. For example, ab c"d gives "ab"* AND "c""d"*. Empty or
// all-blank input gives nullopt.
std::optional<std::string> fts_query(std::string_view query) {
  std::string out;
  std::size_t i = 0;
  while (i < query.size()) {
    while (i < query.size() && static_cast<unsigned char>(query[i]) <= ' ') ++i;
    std::size_t start = i;
    while (i < query.size() && static_cast<unsigned char>(query[i]) > ' ') ++i;
    // Only trailing blanks reach this, since the loop above skipped every blank before start.
    if (start == i) break;
    std::string word(query.substr(start, i - start));
    std::string quoted = "\"";
    for (char c : word) {
      if (c == '"') quoted += "\"\"";
      else quoted.push_back(c);
    }
    quoted += "\"*";
    if (!out.empty()) out += " AND ";
    out += quoted;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Creates the parent directories, then tries at most twice; Busy answers are retried every 25 ms
// without using up an attempt, 39 times at most. A corrupt file or one with a newer schema on the
// first attempt is closed, moved aside and replaced by a new store on the second, whose
// kept_aside_ names where the old file went; any other failure, or such a failure on the second
// attempt, is returned.
std::expected<MailStore, StoreError> MailStore::open(const std::filesystem::path& file,
                                                     OpenCheck check) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected(StoreError{DbErrorKind::Io, "cannot create " +
                                                                 file.parent_path().string() +
                                                                 ": " + ec.message()});
  // Carried into the next attempt's store, so the store that succeeds reports the move.
  std::optional<std::filesystem::path> aside;
  int busy = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto db = Database::open(file, true);
    if (!db) return std::unexpected(db.error());
    MailStore store(std::move(*db), true);
    store.kept_aside_ = aside;
    auto migrated = store.migrate(check);
    if (migrated) return store;
    // NB: two threads opening a new store at once: SQLite may refuse one of
    // them at once (while the other makes the file a WAL database) rather
    // than wait; it tries again with a new connection.
    if (migrated.error().kind == DbErrorKind::Busy && ++busy < 40) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      // Undoes the loop's increment, so a Busy retry does not count as one of the two attempts.
      --attempt;
      continue;
    }
    // NB: only a file that is not a store of ours we can read is moved; a
    // full disk or a lock held elsewhere is reported and the file left be.
    const bool unusable = migrated.error().kind == DbErrorKind::Corrupt ||
                          migrated.error().message.starts_with("newer schema");
    if (!unusable || attempt > 0) return std::unexpected(migrated.error());
    // Giving the store an in-memory database releases its hold on the file before the file is
    // renamed.
    store = MailStore(Database::open(":memory:", true).value(), true);  // closes the file
    std::filesystem::path to;
    if (auto moved = move_aside(file, to))
      return std::unexpected(StoreError{DbErrorKind::Io, "cannot move the damaged store aside: " +
                                                             moved.message()});
    aside = to;
  }
  return std::unexpected(StoreError{DbErrorKind::Other, "cannot open the store"});
}

std::expected<MailStore, StoreError> MailStore::open_read_only(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec))
    return std::unexpected(StoreError{DbErrorKind::Io, "no store at " + file.string()});
  auto db = Database::open(file, false);
  if (!db) return std::unexpected(db.error());
  MailStore store(std::move(*db), false);
  auto version = store.db_.prepare("PRAGMA user_version");
  if (!version) return std::unexpected(version.error());
  auto row = version->step();
  if (!row) return std::unexpected(row.error());
  if (!*row || version->integer(0) != schema_version)
    return std::unexpected(StoreError{DbErrorKind::Other, "the store has another schema"});
  return store;
}

std::expected<void, StoreError> MailStore::migrate(OpenCheck how) {
  // NB: a truncated or foreign file opens fine and fails only at its first
  // read: SQLite finds a file shorter than its header says, or no database
  // header, as it reads the schema. Damage inside a page is found only by
  // reading every page, which for a large store takes seconds and is left
  // to a caller that can wait (the background sync).
  auto check = db_.prepare(how == OpenCheck::EveryPage ? "PRAGMA quick_check"
                                                       : "SELECT count(*) FROM sqlite_master");
  if (!check) return std::unexpected(check.error());
  auto row = check->step();
  if (!row) return std::unexpected(row.error());
  // quick_check answers "ok" in its first row when it finds nothing, otherwise that row describes
  // the first problem and becomes the error text. The cheap count is not inspected: reading the
  // schema at all is what surfaces a short or foreign file, as an error from step.
  if (how == OpenCheck::EveryPage && *row && check->text(0) != "ok")
    return std::unexpected(StoreError{DbErrorKind::Corrupt, check->text(0)});
  check->reset();
  // NB: under WAL with synchronous=NORMAL only a checkpoint waits for the
  // disk (twice). At SQLite's default of one per 4 MB of journal a sync of
  // 20,000 messages checkpointed about every other chunk (48 waits for the
  // disk), and the pages each chunk writes again (indexes, search) went to
  // the file again each time. One per 64 MB; the journal file is cut back
  // to 16 MB after.
  if (auto wal = db_.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
                          "PRAGMA wal_autocheckpoint=16384; PRAGMA journal_size_limit=16777216;");
      !wal)
    return std::unexpected(wal.error());
  auto version = db_.prepare("PRAGMA user_version");
  if (!version) return std::unexpected(version.error());
  auto got = version->step();
  if (!got) return std::unexpected(got.error());
  // No row reads as version 0, a new file.
  const auto current = static_cast<std::size_t>(*got ? version->integer(0) : 0);
  version->reset();
  const auto steps = migrations();
  if (current > steps.size())
    return std::unexpected(StoreError{DbErrorKind::Other,
                                      "newer schema " + std::to_string(current) + " than " +
                                          std::to_string(steps.size())});
  // The version statement is prepared once and reset after each read, so it can be stepped again
  // inside each step's transaction.
  for (std::size_t v = current; v < steps.size(); ++v) {
    auto tx = Transaction::begin(db_);
    if (!tx) return std::unexpected(tx.error());
    // NB: the engine opens a store on more than one thread; under the write
    // lock the version is read again, as another may have just migrated.
    auto now = version->step();
    if (!now) return std::unexpected(now.error());
    const auto done = static_cast<std::size_t>(*now ? version->integer(0) : 0);
    version->reset();
    // Another connection already ran this step; the empty transaction is committed and the loop
    // moves on.
    if (done > v) {
      if (auto ok = tx->commit(); !ok) return std::unexpected(ok.error());
      continue;
    }
    if (auto ok = db_.exec(steps[v]); !ok) return std::unexpected(ok.error());
    if (auto ok = db_.exec("PRAGMA user_version = " + std::to_string(v + 1)); !ok)
      return std::unexpected(ok.error());
    if (auto ok = tx->commit(); !ok) return std::unexpected(ok.error());
  }
  return {};
}

namespace {

// Reads a row in folder_columns order; a role byte folder_from_byte does not know reads as Inbox.
FolderState folder_of(const Statement& s) {
  FolderState f;
  f.mailbox = s.text(0);
  f.role = folder_from_byte(static_cast<std::uint8_t>(s.integer(1))).value_or(FolderRole::Inbox);
  f.uidvalidity = static_cast<std::uint32_t>(s.integer(2));
  f.highest_modseq = static_cast<std::uint64_t>(s.integer(3));
  f.uidnext = static_cast<std::uint32_t>(s.integer(4));
  f.synced_down_to = static_cast<std::uint32_t>(s.integer(5));
  f.last_sync = s.integer(6);
  return f;
}

constexpr std::string_view folder_columns =
    "mailbox, role, uidvalidity, highest_modseq, uidnext, synced_down_to, last_sync";

// One upsert keyed on mailbox: a new mailbox is inserted and a known one has every other column
// overwritten. Unsigned values are stored as 64-bit signed integers.
std::expected<void, StoreError> write_folder(Database& db, const FolderState& f) {
  auto s = db.prepare(
      "INSERT INTO folders(mailbox, role, uidvalidity, highest_modseq, uidnext, synced_down_to, "
      "last_sync) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(mailbox) DO UPDATE SET "
      "role = ?2, uidvalidity = ?3, highest_modseq = ?4, uidnext = ?5, synced_down_to = ?6, "
      "last_sync = ?7");
  if (!s) return std::unexpected(s.error());
  s->bind(1, f.mailbox)
      .bind(2, static_cast<std::int64_t>(f.role))
      .bind(3, static_cast<std::int64_t>(f.uidvalidity))
      .bind(4, static_cast<std::int64_t>(f.highest_modseq))
      .bind(5, static_cast<std::int64_t>(f.uidnext))
      .bind(6, static_cast<std::int64_t>(f.synced_down_to))
      .bind(7, f.last_sync);
  return s->run();
}

}  // namespace

// No row for the mailbox gives an empty optional rather than an error.
std::expected<std::optional<FolderState>, StoreError> MailStore::folder(std::string_view mailbox) {
  auto s = db_.prepare("SELECT " + std::string(folder_columns) + " FROM folders WHERE mailbox = ?1");
  if (!s) return std::unexpected(s.error());
  s->bind(1, mailbox);
  auto row = s->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<FolderState>();
  return std::optional<FolderState>(folder_of(*s));
}

std::expected<std::vector<FolderState>, StoreError> MailStore::folders() {
  // Ordered by the role's stored number.
  auto s = db_.prepare("SELECT " + std::string(folder_columns) + " FROM folders ORDER BY role");
  if (!s) return std::unexpected(s.error());
  std::vector<FolderState> out;
  for (;;) {
    auto row = s->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    out.push_back(folder_of(*s));
  }
  return out;
}

std::expected<void, StoreError> MailStore::put_folder(const FolderState& state) {
  return write_folder(db_, state);
}

// Removes every message row of the mailbox and writes its new state inside one transaction.
std::expected<void, StoreError> MailStore::reset_folder(const FolderState& state) {
  auto tx = Transaction::begin(db_);
  if (!tx) return std::unexpected(tx.error());
  if (auto ok = remove_rows(db_, "WHERE mailbox = ?1",
                            [&](Statement& s) { s.bind(1, state.mailbox); });
      !ok)
    return ok;
  if (auto ok = write_folder(db_, state); !ok) return ok;
  return tx->commit();
}

// Writes a batch of messages and optionally the folder's state in one transaction. A list-only
// message that is not stored yet goes in directly with no search entry. Any other message replaces
// its row, keeping stored flags while a local flag change is pending, and gets a fresh search
// entry unless its body is still pending, except that a list-only message never overwrites a row
// whose body is already there. Raw totals are then adjusted and evict_raw trims raw bodies back
// under the cap.
std::expected<void, StoreError> MailStore::put_messages(std::span<const StoredMessage> messages,
                                                        const std::optional<FolderState>& state) {
  auto tx = Transaction::begin(db_);
  if (!tx) return std::unexpected(tx.error());
  // NB: a message with a local flag change on its way keeps the flags it
  // has here; the server's are older than that change.
  auto old = db_.prepare(
      "SELECT rowid, seen, flagged, EXISTS(SELECT 1 FROM pending p WHERE p.message = messages.id "
      "AND p.kind = 'flags'), COALESCE(length(raw), 0), body_pending FROM messages WHERE "
      "mailbox = ?1 AND uid = ?2");
  // Search entries are keyed by the messages rowid, so an existing row's entry is deleted before
  // its row is replaced, and the new entry is written under last_rowid.
  auto drop = db_.prepare("DELETE FROM search WHERE rowid = ?1");

  constexpr std::string_view columns =
      "INTO messages(mailbox, uid, uidvalidity, role, id, message_id, seen, flagged, date, "
      "from_json, to_json, cc_json, subject, text, html, in_reply_to, refs_json, "
      "attachments_json, has_attachments, raw, complete, body_pending) VALUES(?1, ?2, ?3, ?4, ?5, "
      "?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22)";
  auto insert = db_.prepare("INSERT OR REPLACE " + std::string(columns));
  // NB: the list's fields of a message not stored yet, the common case of a
  // sync's first pass, go in without looking for an older row first.
  auto fresh = db_.prepare("INSERT " + std::string(columns) +
                           " ON CONFLICT(mailbox, uid) DO NOTHING");
  auto index = db_.prepare("INSERT INTO search(rowid, subject, people, body) VALUES(?1, ?2, ?3, ?4)");
  if (!old) return std::unexpected(old.error());
  if (!drop) return std::unexpected(drop.error());
  if (!insert) return std::unexpected(insert.error());
  if (!fresh) return std::unexpected(fresh.error());
  if (!index) return std::unexpected(index.error());
  // seen and flagged are passed apart from the record, so flags kept from the stored row can take
  // their place. Raw is stored only when present and the body not pending, and complete is set
  // only in that case as well.
  const auto bind_row = [](Statement& s, const StoredMessage& m, bool seen, bool flagged) {
    const MessageRecord& r = m.record;
    s.bind(1, r.location.mailbox)
        .bind(2, static_cast<std::int64_t>(r.location.uid))
        .bind(3, static_cast<std::int64_t>(r.location.uidvalidity))
        .bind(4, static_cast<std::int64_t>(r.folder))
        .bind(5, r.id.to_string())
        .bind(6, r.message_id)
        .bind(7, std::int64_t{seen})
        .bind(8, std::int64_t{flagged})
        .bind(9, r.date)
        .bind(10, address_json(r.from))
        .bind(11, recipients_json(m, false))
        .bind(12, recipients_json(m, true))
        .bind(13, r.subject)
        .bind(14, r.text)
        .bind(15, r.html)
        .bind(16, r.in_reply_to)
        .bind(17, strings_json(r.references))
        .bind(18, attachments_json(r.attachments))
        .bind(19, std::int64_t{!r.attachments.empty()})
        .bind(21, std::int64_t{m.complete && !m.body_pending})
        .bind(22, std::int64_t{m.body_pending});
    if (m.raw.empty() || m.body_pending) s.bind_null(20);
    else s.bind_blob(20, m.raw);
  };
  // Net change to the totals row's raw byte count: each incoming message's raw size, less the raw
  // length of any row it replaces.
  std::int64_t raw_delta = 0;
  for (const StoredMessage& m : messages) {
    const MessageRecord& r = m.record;
    if (m.body_pending) {
      bind_row(*fresh, m, r.read, r.starred);
      if (auto ok = fresh->run(); !ok) return ok;
      // A change means the new row went in; none means a row for this mailbox and UID exists, and
      // the message takes the lookup path below.
      if (db_.changes() > 0) continue;
    }
    old->bind(1, r.location.mailbox).bind(2, static_cast<std::int64_t>(r.location.uid));
    auto found = old->step();
    if (!found) return std::unexpected(found.error());
    // NB: a body fetched meanwhile (by another sync of the same mailbox,
    // or for a reader) is not given up for the list's fields alone.
    if (*found && m.body_pending && old->integer(5) == 0) {
      old->reset();
      continue;
    }
    raw_delta += static_cast<std::int64_t>(m.raw.size());
    bool seen = r.read;
    bool flagged = r.starred;
    if (*found) {
      drop->bind(1, old->integer(0));
      if (auto ok = drop->run(); !ok) return ok;
      raw_delta -= old->integer(4);
      // Column 3 tells whether a local flag change is pending for the stored row; only then do its
      // flags override the server's.
      if (old->integer(3) != 0) {
        seen = old->integer(1) != 0;
        flagged = old->integer(2) != 0;
      }
    }
    old->reset();
    bind_row(*insert, m, seen, flagged);
    if (auto ok = insert->run(); !ok) return ok;
    // NB: the search entry comes with the body: an entry written now would
    // have to be deleted again then, which costs FTS5 another pass over it.
    if (m.body_pending) continue;
    // last_rowid is the rowid of the row the insert above just wrote.
    index->bind(1, db_.last_rowid()).bind(2, r.subject).bind(3, people_text(r)).bind(4, r.text);
    if (auto ok = index->run(); !ok) return ok;
  }
  // The folder's state is written inside the same transaction as its messages.
  if (state)
    if (auto ok = write_folder(db_, *state); !ok) return ok;
  if (auto ok = add_raw_bytes(db_, raw_delta); !ok) return ok;
  if (auto ok = evict_raw(); !ok) return ok;
  return tx->commit();
}

// Completes rows that are still body_pending with each message's body, raw bytes and search entry;
// rows already complete or missing are skipped and left out of the result. When fields_read is
// false, the null bindings keep the stored From, To, Cc, subject and References through COALESCE.
// In-Reply-To uses the ?14 flag instead, since a null there is a value to store. Returns the
// filled UIDs in ascending order.
std::expected<std::vector<std::uint32_t>, StoreError> MailStore::fill_bodies(
    std::string_view mailbox, std::span<const StoredMessage> messages) {
  auto tx = Transaction::begin(db_);
  if (!tx) return std::unexpected(tx.error());
  auto find = db_.prepare(
      "SELECT rowid FROM messages WHERE mailbox = ?1 AND uid = ?2 AND body_pending");
  auto body = db_.prepare(
      "UPDATE messages SET text = ?2, html = ?3, attachments_json = ?4, has_attachments = ?5, "
      "raw = ?6, complete = ?7, body_pending = 0, from_json = COALESCE(?8, from_json), "
      "to_json = COALESCE(?9, to_json), cc_json = COALESCE(?10, cc_json), "
      "subject = COALESCE(?11, subject), in_reply_to = CASE WHEN ?14 THEN ?12 ELSE in_reply_to "
      "END, refs_json = COALESCE(?13, refs_json) WHERE rowid = ?1");
  auto index = db_.prepare("INSERT INTO search(rowid, subject, people, body) VALUES(?1, ?2, ?3, ?4)");
  if (!find) return std::unexpected(find.error());
  if (!body) return std::unexpected(body.error());
  if (!index) return std::unexpected(index.error());
  std::vector<std::uint32_t> filled;
  std::int64_t raw_delta = 0;
  for (const StoredMessage& m : messages) {
    const MessageRecord& r = m.record;
    find->bind(1, mailbox).bind(2, static_cast<std::int64_t>(r.location.uid));
    auto found = find->step();
    if (!found) return std::unexpected(found.error());
    const std::int64_t rowid = *found ? find->integer(0) : 0;
    find->reset();
    if (!*found) continue;
    body->bind(1, rowid)
        .bind(2, r.text)
        .bind(3, r.html)
        .bind(4, attachments_json(r.attachments))
        .bind(5, std::int64_t{!r.attachments.empty()})
        .bind(7, std::int64_t{m.complete});
    if (m.raw.empty()) body->bind_null(6);
    else body->bind_blob(6, m.raw);
    if (m.fields_read) {
      body->bind(8, address_json(r.from))
          .bind(9, addresses_json(r.to))
          .bind(10, addresses_json(r.cc))
          .bind(11, r.subject)
          .bind(12, r.in_reply_to)
          .bind(13, strings_json(r.references));
    } else {
      // Nulls leave the list's stored fields as they are, through the COALESCEs above.
      for (int i : {8, 9, 10, 11, 12, 13}) body->bind_null(i);
    }
    body->bind(14, std::int64_t{m.fields_read});
    if (auto ok = body->run(); !ok) return std::unexpected(ok.error());
    // The row had no search entry while pending, since put_messages wrote none, so this is a plain
    // insert.
    index->bind(1, rowid).bind(2, r.subject).bind(3, people_text(r)).bind(4, r.text);
    if (auto ok = index->run(); !ok) return std::unexpected(ok.error());
    raw_delta += static_cast<std::int64_t>(m.raw.size());
    filled.push_back(r.location.uid);
  }
  if (auto ok = add_raw_bytes(db_, raw_delta); !ok) return std::unexpected(ok.error());
  if (auto ok = evict_raw(); !ok) return std::unexpected(ok.error());
  if (auto ok = tx->commit(); !ok) return std::unexpected(ok.error());
  std::sort(filled.begin(), filled.end());
  return filled;
}

// UIDs of rows still waiting for a body, highest first, through the named index.
std::expected<std::vector<std::uint32_t>, StoreError> MailStore::pending_bodies(
    std::string_view mailbox) {
  auto s = db_.prepare(
      "SELECT uid FROM messages INDEXED BY messages_body_pending WHERE mailbox = ?1 AND "
      "body_pending ORDER BY uid DESC");
  if (!s) return std::unexpected(s.error());
  s->bind(1, mailbox);
  return uids_of(*s);
}

// Clears the raw bytes of the oldest rows by date, then UID, until the stored total plus `room`
// fits raw_cap_, never touching the row `keep`. For example, with a cap of 100, a total of 90 and
// a room of 30, over is 20; rows holding 15 and 10 bytes are both cleared and the total drops by
// 25. A total below zero counts as zero, and running out of rows stops the loop even if still
// over.
std::expected<void, StoreError> MailStore::evict_raw(std::uint64_t room, std::int64_t keep) {
  auto total = raw_bytes();
  if (!total) return std::unexpected(total.error());
  const std::uint64_t wanted = static_cast<std::uint64_t>(std::max<std::int64_t>(0, *total)) + room;
  if (wanted <= raw_cap_) return {};
  std::uint64_t over = wanted - raw_cap_;
  auto oldest = db_.prepare(
      "SELECT rowid, length(raw) FROM messages INDEXED BY messages_with_raw WHERE raw IS NOT NULL "
      "ORDER BY date, uid");
  // complete is cleared with raw, so needs_whole reports the message again and raw() no longer
  // returns it.
  auto let_go = db_.prepare("UPDATE messages SET raw = NULL, complete = 0 WHERE rowid = ?1");
  if (!oldest) return std::unexpected(oldest.error());
  if (!let_go) return std::unexpected(let_go.error());
  // Row ids are gathered first and cleared only after the query is reset, so no row changes under
  // the open query.
  std::vector<std::int64_t> rows;
  std::uint64_t freed = 0;
  while (over > 0) {
    auto row = oldest->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    if (oldest->integer(0) == keep) continue;
    rows.push_back(oldest->integer(0));
    const auto size = static_cast<std::uint64_t>(oldest->integer(1));
    freed += size;
    over = size >= over ? 0 : over - size;
  }
  oldest->reset();
  for (std::int64_t rowid : rows) {
    let_go->bind(1, rowid);
    if (auto ok = let_go->run(); !ok) return ok;
  }
  return add_raw_bytes(db_, -static_cast<std::int64_t>(freed));
}

// A missing totals row reads as zero bytes.
std::expected<std::int64_t, StoreError> MailStore::raw_bytes() {
  auto s = db_.prepare("SELECT raw_bytes FROM totals WHERE id = 1");
  if (!s) return std::unexpected(s.error());
  auto row = s->step();
  if (!row) return std::unexpected(row.error());
  return *row ? s->integer(0) : 0;
}

// Stores a whole message for an existing row and returns false when there is none. Space is made
// first from other rows; the row is then marked complete and no longer pending. If the raw parses,
// its text, HTML, attachments and search entry are replaced by the whole message's. The totals
// change by the new size less what the row held before.
std::expected<bool, StoreError> MailStore::put_raw(std::string_view mailbox, std::uint32_t uid,
                                                   std::string_view raw) {
  auto tx = Transaction::begin(db_);
  if (!tx) return std::unexpected(tx.error());
  auto find = db_.prepare(
      "SELECT rowid, COALESCE(length(raw), 0) FROM messages WHERE mailbox = ?1 AND uid = ?2");
  if (!find) return std::unexpected(find.error());
  find->bind(1, mailbox).bind(2, static_cast<std::int64_t>(uid));
  auto row = find->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return false;
  const std::int64_t rowid = find->integer(0);
  const std::int64_t before = find->integer(1);
  find->reset();
  // NB: room is made first, from the oldest others: a message just opened
  // is the one whose body is wanted now, however old it is.
  if (auto ok = evict_raw(raw.size(), rowid); !ok) return std::unexpected(ok.error());
  auto s = db_.prepare(
      "UPDATE messages SET raw = ?2, complete = 1, body_pending = 0 WHERE rowid = ?1");
  if (!s) return std::unexpected(s.error());
  s->bind(1, rowid).bind_blob(2, raw);
  if (auto ok = s->run(); !ok) return std::unexpected(ok.error());
  // The text, HTML, attachments and search entry of a message that was cut
  // are the whole message's from now on.
  if (auto whole = build_record(raw, FolderRole::Inbox, false, false, std::nullopt, 0)) {
    auto body = db_.prepare(
        "UPDATE messages SET text = ?2, html = ?3, attachments_json = ?4, has_attachments = ?5 "
        "WHERE rowid = ?1");
    auto drop = db_.prepare("DELETE FROM search WHERE rowid = ?1");
    auto index =
        db_.prepare("INSERT INTO search(rowid, subject, people, body) VALUES(?1, ?2, ?3, ?4)");
    if (!body) return std::unexpected(body.error());
    if (!drop) return std::unexpected(drop.error());
    if (!index) return std::unexpected(index.error());
    body->bind(1, rowid)
        .bind(2, whole->text)
        .bind(3, whole->html)
        .bind(4, attachments_json(whole->attachments))
        .bind(5, std::int64_t{!whole->attachments.empty()});
    if (auto ok = body->run(); !ok) return std::unexpected(ok.error());
    drop->bind(1, rowid);
    if (auto ok = drop->run(); !ok) return std::unexpected(ok.error());
    index->bind(1, rowid).bind(2, whole->subject).bind(3, people_text(*whole)).bind(4, whole->text);
    if (auto ok = index->run(); !ok) return std::unexpected(ok.error());
  }
  if (auto ok = add_raw_bytes(db_, static_cast<std::int64_t>(raw.size()) - before); !ok)
    return std::unexpected(ok.error());
  if (auto ok = tx->commit(); !ok) return std::unexpected(ok.error());
  return true;
}

std::expected<void, StoreError> MailStore::limit_file_size(std::uint64_t bytes) {
  auto size = db_.prepare("PRAGMA page_size");
  if (!size) return std::unexpected(size.error());
  auto row = size->step();
  if (!row) return std::unexpected(row.error());
  const std::uint64_t page = *row && size->integer(0) > 0 ? static_cast<std::uint64_t>(size->integer(0)) : 4096;
  return db_.exec("PRAGMA max_page_count = " + std::to_string(std::max<std::uint64_t>(1, bytes / page)));
}

// Applies server flags only to rows whose flags differ and that have no local flag change pending;
// returns the UIDs actually changed, in input order.
std::expected<std::vector<std::uint32_t>, StoreError> MailStore::set_flags(
    std::string_view mailbox, std::span<const FlagState> flags) {
  auto tx = Transaction::begin(db_);
  if (!tx) return std::unexpected(tx.error());
  auto s = db_.prepare(
      "UPDATE messages SET seen = ?3, flagged = ?4 WHERE mailbox = ?1 AND uid = ?2 AND "
      "(seen != ?3 OR flagged != ?4) AND NOT EXISTS (SELECT 1 FROM pending p WHERE "
      "p.message = messages.id AND p.kind = 'flags')");
  if (!s) return std::unexpected(s.error());
  std::vector<std::uint32_t> changed;
  for (const FlagState& f : flags) {
    s->bind(1, mailbox)
        .bind(2, static_cast<std::int64_t>(f.uid))
        .bind(3, std::int64_t{f.seen})
        .bind(4, std::int64_t{f.flagged});
    if (auto ok = s->run(); !ok) return std::unexpected(ok.error());
    if (db_.changes() > 0) changed.push_back(f.uid);
  }
  if (auto ok = tx->commit(); !ok) return std::unexpected(ok.error());
  return changed;
}

// Ids of the rows found, in input order; UIDs with no row are skipped, and an id that does not
// parse comes back as an empty Uuid.
std::expected<std::vector<Uuid>, StoreError> MailStore::remove(
    std::string_view mailbox, std::span<const std::uint32_t> uids) {
  auto tx = Transaction::begin(db_);
  if (!tx) return std::unexpected(tx.error());
  auto id = db_.prepare("SELECT id FROM messages WHERE mailbox = ?1 AND uid = ?2");
  if (!id) return std::unexpected(id.error());
  std::vector<Uuid> removed;
  for (std::uint32_t uid : uids) {
    id->bind(1, mailbox).bind(2, static_cast<std::int64_t>(uid));
    auto row = id->step();
    if (!row) return std::unexpected(row.error());
    const bool found = *row;
    if (found) removed.push_back(Uuid::parse(id->text(0)).value_or(Uuid{}));
    id->reset();
    if (!found) continue;
    if (auto ok = remove_rows(db_, "WHERE mailbox = ?1 AND uid = ?2",
                              [&](Statement& s) {
                                s.bind(1, mailbox).bind(2, static_cast<std::int64_t>(uid));
                              });
        !ok)
      return std::unexpected(ok.error());
  }
  if (auto ok = tx->commit(); !ok) return std::unexpected(ok.error());
  return removed;
}

std::expected<std::vector<Uuid>, StoreError> MailStore::ids(std::string_view mailbox) {
  auto s = db_.prepare("SELECT id FROM messages WHERE mailbox = ?1 ORDER BY uid");
  if (!s) return std::unexpected(s.error());
  s->bind(1, mailbox);
  std::vector<Uuid> out;
  for (;;) {
    auto row = s->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    out.push_back(Uuid::parse(s->text(0)).value_or(Uuid{}));
  }
  return out;
}

// One lookup per UID, so the result follows the input order and a UID with no row adds nothing.
std::expected<std::vector<MessageRecord>, StoreError> MailStore::records_by_uid(
    const std::string& columns, std::string_view mailbox, std::span<const std::uint32_t> uids) {
  auto s = db_.prepare("SELECT " + columns + " FROM messages WHERE mailbox = ?1 AND uid = ?2");
  if (!s) return std::unexpected(s.error());
  std::vector<MessageRecord> out;
  for (std::uint32_t uid : uids) {
    s->bind(1, mailbox).bind(2, static_cast<std::int64_t>(uid));
    auto one = read_records(*s);
    if (!one) return std::unexpected(one.error());
    s->reset();
    for (auto& r : *one) out.push_back(std::move(r));
  }
  return out;
}

std::expected<std::vector<MessageRecord>, StoreError> MailStore::records(
    std::string_view mailbox, std::span<const std::uint32_t> uids) {
  return records_by_uid(std::string(record_columns), mailbox, uids);
}

std::expected<std::vector<std::uint32_t>, StoreError> MailStore::uids(std::string_view mailbox) {
  auto s = db_.prepare("SELECT uid FROM messages WHERE mailbox = ?1 ORDER BY uid");
  if (!s) return std::unexpected(s.error());
  s->bind(1, mailbox);
  return uids_of(*s);
}

std::expected<std::vector<FlagState>, StoreError> MailStore::flags(std::string_view mailbox,
                                                                   std::uint32_t low,
                                                                   std::uint32_t high) {
  auto s = db_.prepare(
      "SELECT uid, seen, flagged FROM messages WHERE mailbox = ?1 AND uid BETWEEN ?2 AND ?3 "
      "ORDER BY uid");
  if (!s) return std::unexpected(s.error());
  s->bind(1, mailbox).bind(2, static_cast<std::int64_t>(low)).bind(3, static_cast<std::int64_t>(high));
  std::vector<FlagState> out;
  for (;;) {
    auto row = s->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    out.push_back({static_cast<std::uint32_t>(s->integer(0)), s->integer(1) != 0,
                   s->integer(2) != 0});
  }
  return out;
}

// Reads at most `most` rows, or all when it is SIZE_MAX, in the column order of record_columns and
// list_columns. Text that fails to parse reads as empty values and unknown role bytes as Inbox, so
// a damaged row still gives a record.
std::expected<std::vector<MessageRecord>, StoreError> MailStore::read_records(Statement& query,
                                                                             std::size_t most) {
  std::vector<MessageRecord> out;
  if (most != SIZE_MAX) out.reserve(most);
  while (out.size() < most) {
    auto row = query.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    MessageRecord r;
    r.id = Uuid::parse(query.text(0)).value_or(Uuid{});
    r.message_id = query.optional_text(1);
    r.read = query.integer(2) != 0;
    r.starred = query.integer(3) != 0;
    r.date = query.integer(4);
    r.from = address_of(json::parse(query.text(5), nullptr, false));
    r.to = addresses_of(query.text(6));
    r.cc = addresses_of(query.text(7));
    r.subject = query.text(8);
    r.text = query.text(9);
    r.html = query.optional_text(10);
    r.in_reply_to = query.optional_text(11);
    r.references = strings_of(query.text(12));
    r.attachments = attachments_of(query.text(13));
    r.folder = folder_from_byte(static_cast<std::uint8_t>(query.integer(14)))
                   .value_or(FolderRole::Inbox);
    r.location = {query.text(15), static_cast<std::uint32_t>(query.integer(16)),
                  static_cast<std::uint32_t>(query.integer(17))};
    if (!query.is_null(18)) {
      // NB: attachment content is not kept twice; it is read again from the
      // message, exactly as a fetch reads it.
      auto again = build_record(query.text(18), r.folder, r.read, r.starred, std::nullopt, r.date);
      // The parsed attachments replace the stored metadata only when their number agrees;
      // otherwise the metadata stays.
      if (again && again->attachments.size() == r.attachments.size())
        r.attachments = std::move(again->attachments);
    }
    out.push_back(std::move(r));
  }
  return out;
}

// The `limit` highest UIDs of the mailbox, highest first, with full columns.
std::expected<std::vector<MessageRecord>, StoreError> MailStore::newest(std::string_view mailbox,
                                                                        std::size_t limit) {
  auto s = db_.prepare("SELECT " + std::string(record_columns) +
                       " FROM messages WHERE mailbox = ?1 ORDER BY uid DESC LIMIT ?2");
  if (!s) return std::unexpected(s.error());
  s->bind(1, mailbox).bind(2, static_cast<std::int64_t>(limit));
  return read_records(*s);
}

// List columns only, highest UIDs first; body_held is cleared on every record, since none carries
// its body.
std::expected<std::vector<MessageRecord>, StoreError> MailStore::list_records(
    std::string_view mailbox, std::size_t limit) {
  auto s = db_.prepare("SELECT " + list_columns() +
                       " FROM messages WHERE mailbox = ?1 ORDER BY uid DESC LIMIT ?2");
  if (!s) return std::unexpected(s.error());
  // NB: a negative limit is none.
  s->bind(1, mailbox).bind(2, limit == SIZE_MAX ? std::int64_t{-1} : static_cast<std::int64_t>(limit));
  auto out = read_records(*s);
  if (out)
    for (MessageRecord& r : *out) r.body_held = false;
  return out;
}

// Streams the mailbox's list records, highest UIDs first, in chunks of `chunk` rows, where a chunk
// size of 0 counts as 1. The query stays open while `take` runs. It stops when `take` returns
// false, after a short chunk, or when a read finds no rows, which happens when the row count is an
// exact multiple of the chunk size.
std::expected<void, StoreError> MailStore::list_records_in_chunks(
    std::string_view mailbox, std::size_t chunk,
    const std::function<bool(std::vector<MessageRecord>)>& take) {
  auto s = db_.prepare("SELECT " + list_columns() +
                       " FROM messages WHERE mailbox = ?1 ORDER BY uid DESC");
  if (!s) return std::unexpected(s.error());
  s->bind(1, mailbox);
  for (;;) {
    auto out = read_records(*s, std::max<std::size_t>(chunk, 1));
    if (!out) return std::unexpected(out.error());
    if (out->empty()) return {};
    const bool last = out->size() < std::max<std::size_t>(chunk, 1);
    for (MessageRecord& r : *out) r.body_held = false;
    if (!take(std::move(*out)) || last) return {};
  }
}

std::expected<std::vector<MessageRecord>, StoreError> MailStore::list_records_of(
    std::string_view mailbox, std::span<const std::uint32_t> uids) {
  auto out = records_by_uid(list_columns(), mailbox, uids);
  if (out)
    for (MessageRecord& r : *out) r.body_held = false;
  return out;
}

// When rows in more than one place share the id, the one with the highest UID is read; no row
// gives an empty optional.
std::expected<std::optional<MessageRecord>, StoreError> MailStore::message(const Uuid& id) {
  auto s = db_.prepare("SELECT " + std::string(record_columns) +
                       " FROM messages WHERE id = ?1 ORDER BY uid DESC LIMIT 1");
  if (!s) return std::unexpected(s.error());
  s->bind(1, id.to_string());
  auto found = read_records(*s);
  if (!found) return std::unexpected(found.error());
  if (found->empty()) return std::optional<MessageRecord>();
  return std::optional<MessageRecord>(std::move(found->front()));
}

// True when the row is not complete and holds a cut raw message, has attachments or still awaits
// its body; a missing row reads as false.
std::expected<bool, StoreError> MailStore::needs_whole(const Uuid& id) {
  auto s = db_.prepare(
      "SELECT NOT complete AND (raw IS NOT NULL OR has_attachments OR body_pending) FROM messages "
      "WHERE id = ?1 ORDER BY uid DESC LIMIT 1");
  if (!s) return std::unexpected(s.error());
  s->bind(1, id.to_string());
  auto row = s->step();
  if (!row) return std::unexpected(row.error());
  return *row && s->integer(0) != 0;
}

// Only a complete row's raw message is returned; a cut or absent one, or a missing row, gives an
// empty optional.
std::expected<std::optional<std::string>, StoreError> MailStore::raw(std::string_view mailbox,
                                                                     std::uint32_t uid) {
  auto s = db_.prepare("SELECT raw FROM messages WHERE mailbox = ?1 AND uid = ?2 AND complete");
  if (!s) return std::unexpected(s.error());
  s->bind(1, mailbox).bind(2, static_cast<std::int64_t>(uid));
  auto row = s->step();
  if (!row) return std::unexpected(row.error());
  if (!*row || s->is_null(0)) return std::optional<std::string>();
  return std::optional<std::string>(s->text(0));
}

// A query with no words returns no records without touching the database. The inner select takes
// the `limit` newest matching row ids in date then UID order, and the outer one reads only those
// rows, in the same order.
std::expected<std::vector<MessageRecord>, StoreError> MailStore::search(std::string_view query,
                                                                        std::size_t limit) {
  auto match = fts_query(query);
  if (!match) return std::vector<MessageRecord>();
  // NB: the newest hits are found by walking the messages in date order
  // (an index of dates and row ids only) until there are enough, and only
  // those rows are read; sorting every match would read every matching row
  // whole, which for a common word is most of the store.
  auto s = db_.prepare("SELECT " + std::string(record_columns) +
                       " FROM messages WHERE rowid IN (SELECT rowid FROM messages INDEXED BY "
                       "messages_by_recency WHERE rowid IN (SELECT rowid FROM search WHERE search "
                       "MATCH ?1) ORDER BY date DESC, uid DESC LIMIT ?2) ORDER BY date DESC, uid "
                       "DESC");
  if (!s) return std::unexpected(s.error());
  s->bind(1, *match).bind(2, static_cast<std::int64_t>(limit));
  return read_records(*s);
}

// The LEFT JOIN keeps folders without messages, which count zero; SUM over no rows is null, hence
// the COALESCEs. bodies counts rows that are complete and hold raw bytes. Rows are ordered by
// role, then mailbox name.
std::expected<std::vector<FolderCount>, StoreError> MailStore::counts() {
  auto s = db_.prepare(
      "SELECT f.mailbox, f.role, COUNT(m.rowid), COALESCE(SUM(m.seen = 0), 0), "
      "COALESCE(SUM(m.flagged), 0), COALESCE(SUM(m.complete AND m.raw IS NOT NULL), 0), "
      "f.uidvalidity, f.last_sync FROM folders f LEFT JOIN messages m ON m.mailbox = f.mailbox "
      "GROUP BY f.mailbox ORDER BY f.role, f.mailbox");
  if (!s) return std::unexpected(s.error());
  std::vector<FolderCount> out;
  for (;;) {
    auto row = s->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    FolderCount c;
    c.mailbox = s->text(0);
    c.role = folder_from_byte(static_cast<std::uint8_t>(s->integer(1))).value_or(FolderRole::Inbox);
    c.messages = s->integer(2);
    c.unread = s->integer(3);
    c.flagged = s->integer(4);
    c.bodies = s->integer(5);
    c.uidvalidity = static_cast<std::uint32_t>(s->integer(6));
    c.last_sync = s->integer(7);
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace mail::store
