#pragma once
// One account's mail kept on disk: an SQLite database (WAL journal, FTS5
// index) with, per server mailbox, its sync state and, per message, its
// location (mailbox, UIDVALIDITY, UID), flags, the fields the list shows,
// the text search reads and the raw message up to a size cap.
//
// Only the engine writes a store; other threads may open it read-only. Every
// change of several rows is one transaction, so a process killed mid-sync
// leaves the store as it was after the last whole step. A file that is not a
// readable store, or one written by a newer schema, is moved aside (renamed
// "<file>.broken-<seconds>") and a new store made in its place.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/store/sqlite_db.h"
#include "model/record/folder.h"
#include "model/record/record.h"

namespace mail::store {

// The schema this code writes; older stores are migrated step by step.
inline constexpr int schema_version = 5;

// The raw messages a store keeps at most, in bytes, unless told otherwise.
inline constexpr std::uint64_t default_raw_cap = std::uint64_t{2} << 30;

using StoreError = DbError;

// What the engine knows of one server mailbox.
struct FolderState {
  std::string mailbox;
  FolderRole role = FolderRole::Inbox;
  std::uint32_t uidvalidity = 0;
  std::uint64_t highest_modseq = 0;  // 0: the server keeps none
  std::uint32_t uidnext = 0;
  // Every UID at or above this one that the server had is stored; 0 until
  // the first chunk, 1 once the whole mailbox is in.
  std::uint32_t synced_down_to = 0;
  std::int64_t last_sync = 0;  // seconds since the epoch of the last completed sync

  bool operator==(const FolderState&) const = default;
};

// A message as the store receives it: the record (with its location) and
// the raw bytes, complete or cut at the size cap; or, with `body_pending`,
// only the list's fields (no text, raw bytes or search entry yet), its body
// to be filled in by fill_bodies().
struct StoredMessage {
  MessageRecord record;
  std::string raw;
  bool complete = true;
  bool body_pending = false;
  // For fill_bodies: the record's people, subject and threading fields were
  // read from these bytes and replace the list's (a server may answer a
  // damaged header block's fields differently); false keeps the list's.
  bool fields_read = true;
  // With `body_pending`: the To and Cc fields as written (see
  // ListFields), kept as they are and read into the record's recipients
  // when it is read; the record's own to and cc are then not stored.
  struct Written {
    std::string to, cc;
  };
  std::optional<Written> recipients_written;
};

struct FlagState {
  std::uint32_t uid = 0;
  bool seen = false;
  bool flagged = false;
  bool operator==(const FlagState&) const = default;
};

struct FolderCount {
  std::string mailbox;
  FolderRole role = FolderRole::Inbox;
  std::int64_t messages = 0;
  std::int64_t unread = 0;
  std::int64_t flagged = 0;
  std::int64_t bodies = 0;  // complete raw messages kept
  std::uint32_t uidvalidity = 0;
  std::int64_t last_sync = 0;
};

// A change made here that the server has not confirmed yet.
enum class PendingKind : std::uint8_t { Flags, Move, Purge };

struct PendingChange {
  std::int64_t seq = 0;  // its place in the queue (set when queued)
  PendingKind kind = PendingKind::Flags;
  // The message as the change saw it: its id, Message-ID, folder and
  // location; for Flags, the wanted read and starred state. Only these and
  // the subject are kept.
  MessageRecord message;
  FolderRole target = FolderRole::Inbox;  // Move: where the message goes
  std::int64_t created = 0;               // seconds since the epoch
  int attempts = 0;                       // times the server refused it

  bool operator==(const PendingChange&) const = default;
};

// How much of the file open() reads to tell a damaged store: its header and
// schema (a file cut short or one that is not a database fails there; cheap
// whatever the store's size), or every page (damage anywhere, at the price
// of reading the whole file).
enum class OpenCheck : std::uint8_t { Schema, EveryPage };

class MailStore {
 public:
  // Opens the store for writing, making the folder and the file when
  // missing and migrating an older schema. A damaged or newer-schema file is
  // kept aside and replaced by an empty store (see kept_aside()).
  static std::expected<MailStore, StoreError> open(const std::filesystem::path& file,
                                                   OpenCheck check = OpenCheck::Schema);
  // Opens an existing store for reading only (no migration, nothing moved):
  // an error when there is none or it cannot be read.
  static std::expected<MailStore, StoreError> open_read_only(const std::filesystem::path& file);

  MailStore(MailStore&&) noexcept = default;
  MailStore& operator=(MailStore&&) noexcept = default;

  // Where a file that could not be used was moved by open().
  [[nodiscard]] const std::optional<std::filesystem::path>& kept_aside() const {
    return kept_aside_;
  }

  // The raw messages kept stay within `bytes`: past it, the oldest (by
  // date) are let go until the total is within it again; their list fields,
  // text and place in the search stay. Checked whenever messages are put.
  void set_raw_cap(std::uint64_t bytes) { raw_cap_ = bytes; }
  // The file may grow to about `bytes` and no further: a write past it fails
  // as a full disk does (DbErrorKind::Full).
  std::expected<void, StoreError> limit_file_size(std::uint64_t bytes);

  // --- mailboxes ---
  std::expected<std::optional<FolderState>, StoreError> folder(std::string_view mailbox);
  std::expected<std::vector<FolderState>, StoreError> folders();
  std::expected<void, StoreError> put_folder(const FolderState& state);
  // The mailbox starts again under a new UIDVALIDITY: its messages go.
  std::expected<void, StoreError> reset_folder(const FolderState& state);

  // --- messages ---
  // Adds or replaces messages (by mailbox and UID) and, in the same
  // transaction, writes the folder state when one is given. A message with
  // its list fields only does not replace one stored with its body.
  std::expected<void, StoreError> put_messages(std::span<const StoredMessage> messages,
                                               const std::optional<FolderState>& state);
  // The bodies of messages stored with their list fields only: text, HTML,
  // attachments, raw bytes and search entry of each, and the people, subject
  // and threading fields as the whole message gives them (flags, id and
  // Message-ID stay as stored), in one transaction. Messages no longer stored, or
  // stored whole meanwhile, are passed over. The UIDs filled in, ascending.
  std::expected<std::vector<std::uint32_t>, StoreError> fill_bodies(
      std::string_view mailbox, std::span<const StoredMessage> messages);
  // The UIDs of a mailbox's messages whose bodies are still to be filled
  // in, highest first.
  std::expected<std::vector<std::uint32_t>, StoreError> pending_bodies(std::string_view mailbox);
  // Sets flags of stored messages; the UIDs whose flags changed.
  std::expected<std::vector<std::uint32_t>, StoreError> set_flags(
      std::string_view mailbox, std::span<const FlagState> flags);
  // Removes messages the server no longer has; the ids of those that went.
  std::expected<std::vector<Uuid>, StoreError> remove(std::string_view mailbox,
                                                      std::span<const std::uint32_t> uids);
  // The ids of every message of a mailbox.
  std::expected<std::vector<Uuid>, StoreError> ids(std::string_view mailbox);
  // The records of the given UIDs that are stored, ascending by UID.
  std::expected<std::vector<MessageRecord>, StoreError> records(std::string_view mailbox,
                                                                std::span<const std::uint32_t> uids);
  // The stored UIDs of a mailbox, ascending.
  std::expected<std::vector<std::uint32_t>, StoreError> uids(std::string_view mailbox);
  // The stored flags of a mailbox's UIDs in [low, high], ascending.
  std::expected<std::vector<FlagState>, StoreError> flags(std::string_view mailbox,
                                                          std::uint32_t low, std::uint32_t high);
  // The records of the newest `limit` messages of a mailbox, newest first
  // (by UID), with their location; bodies of messages with attachments are
  // read again from the raw message when it is complete.
  std::expected<std::vector<MessageRecord>, StoreError> newest(std::string_view mailbox,
                                                               std::size_t limit);
  // The newest `limit` messages of a mailbox (by UID; all by default) as
  // the list shows them: the record without HTML or attachment content, its
  // text cut to a preview, marked as not holding its body.
  std::expected<std::vector<MessageRecord>, StoreError> list_records(
      std::string_view mailbox, std::size_t limit = SIZE_MAX);
  // As list_records for the whole mailbox, handed to `take` at most `chunk`
  // records at a time (chunk 0 counts as 1), so that a large mailbox is
  // never held twice; `take` returns false to read no further.
  std::expected<void, StoreError> list_records_in_chunks(
      std::string_view mailbox, std::size_t chunk,
      const std::function<bool(std::vector<MessageRecord>)>& take);
  // As list_records, for the given UIDs that are stored, ascending by UID.
  std::expected<std::vector<MessageRecord>, StoreError> list_records_of(
      std::string_view mailbox, std::span<const std::uint32_t> uids);
  // The stored message with this id (of the highest UID where several
  // mailboxes hold it), with its location.
  std::expected<std::optional<MessageRecord>, StoreError> message(const Uuid& id);
  // Whether the stored message with this id (as message() finds it) has to
  // be fetched whole again to be read in full: its raw bytes were cut at the
  // size cap (and its text with them), let go while it has attachments
  // (their content is read from the raw message), or not fetched yet (its
  // list fields only are stored). False when not stored.
  std::expected<bool, StoreError> needs_whole(const Uuid& id);
  // The raw message, when kept.
  std::expected<std::optional<std::string>, StoreError> raw(std::string_view mailbox,
                                                            std::uint32_t uid);
  // The whole raw message fetched again for a stored one (one whose raw
  // bytes were cut at the size cap or let go): kept, and the message marked
  // complete. False when no such message is stored.
  std::expected<bool, StoreError> put_raw(std::string_view mailbox, std::uint32_t uid,
                                          std::string_view raw);
  // Bytes of raw messages kept, over every mailbox.
  std::expected<std::int64_t, StoreError> raw_bytes();

  // --- changes waiting for the server ---
  // Makes the change to the stored message (when it is stored: flags set,
  // moved to the target's folder, or removed) and queues it, in one
  // transaction; its place in the queue. A Flags change replaces the
  // message's earlier Flags changes that no other change follows, since it
  // names the whole wanted state. While a message has a Flags change
  // queued, the server's flags do not overwrite the stored ones.
  std::expected<std::int64_t, StoreError> queue_change(const PendingChange& change);
  // The queue, oldest first.
  std::expected<std::vector<PendingChange>, StoreError> pending_changes();
  std::expected<std::int64_t, StoreError> pending_count();
  // The server confirmed the change, or it can never be made: out of the queue.
  std::expected<void, StoreError> forget_change(std::int64_t seq);
  // The server refused the change once more; the attempts now counted.
  std::expected<int, StoreError> count_attempt(std::int64_t seq);

  // --- search and counts ---
  // Messages whose subject, people or text hold every word of `query`
  // (each word also as a prefix), newest first.
  std::expected<std::vector<MessageRecord>, StoreError> search(std::string_view query,
                                                               std::size_t limit);
  std::expected<std::vector<FolderCount>, StoreError> counts();

 private:
  MailStore(Database db, bool writable) : db_(std::move(db)), writable_(writable) {}
  std::expected<void, StoreError> migrate(OpenCheck check);
  // The records of the query's next `most` rows (all of them by default).
  std::expected<std::vector<MessageRecord>, StoreError> read_records(Statement& query,
                                                                     std::size_t most = SIZE_MAX);
  std::expected<std::vector<MessageRecord>, StoreError> records_by_uid(
      const std::string& columns, std::string_view mailbox, std::span<const std::uint32_t> uids);
  // Lets the oldest raw messages go (but the row `keep`) until the total
  // and `room` more fit the cap (inside the caller's transaction).
  std::expected<void, StoreError> evict_raw(std::uint64_t room = 0, std::int64_t keep = -1);

  Database db_;
  bool writable_ = false;
  std::uint64_t raw_cap_ = default_raw_cap;
  std::optional<std::filesystem::path> kept_aside_;
};

// The words of a search as an FTS5 query: each word quoted, as a prefix,
// all required; nothing when there is no word.
[[nodiscard]] std::optional<std::string> fts_query(std::string_view query);

}  // namespace mail::store
