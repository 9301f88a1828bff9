#pragma once
// Keeping a role's mailbox in the account's store, beyond the newest 50 a
// refresh shows: new and older messages fetched in bounded chunks, highest
// UID first; flag changes (CONDSTORE CHANGEDSINCE where offered, otherwise
// the flags of the stored range fetched in chunks); expunged messages
// (QRESYNC VANISHED where offered, otherwise the stored and the server's UID
// sets compared); a changed UIDVALIDITY empties the mailbox's part of the
// store and it is fetched again.

#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/store/mail_store.h"
#include "engine/worker/mailbox_roles.h"
#include "model/record/folder.h"
#include "model/record/record.h"
#include "net/errors/connection_error.h"
#include "net/imap_session/session.h"

namespace mail {

struct SyncBounds {
  // Messages whose list fields one command fetches and one transaction
  // stores (a larger chunk writes the store's index pages fewer times).
  std::size_t list_chunk = 1000;
  std::size_t body_chunk = 500;          // messages whose bodies one command fetches
  std::size_t flag_chunk = 5000;         // UIDs whose flags one command fetches
  std::size_t body_cap = 256 * 1024;     // bytes of a message kept; more is fetched when opened
  // After the list's fields of every message, the pass fetches the bodies
  // of those stored without one (false: the list's fields only).
  bool fetch_bodies = true;
};

// What one pass over a mailbox changed.
struct MailboxSyncReport {
  FolderRole role = FolderRole::Inbox;
  std::string mailbox;  // empty: the role has no mailbox on the server
  std::size_t added = 0;
  // The UIDs this pass stored, ascending: what the list is handed, whoever
  // else writes the same store meanwhile.
  std::vector<std::uint32_t> added_uids;
  // The UIDs whose bodies (text, preview, attachments, search entry) this
  // pass filled in, ascending.
  std::vector<std::uint32_t> filled_uids;
  // The UIDs the list is to read again: those added and those filled in,
  // ascending, each once.
  [[nodiscard]] std::vector<std::uint32_t> stored_uids() const;
  // Stored messages whose flags the server changed, as now stored.
  std::vector<MessageRecord> flags_changed;
  // Ids of stored messages the server no longer has (all of them when the
  // UIDVALIDITY changed).
  std::vector<Uuid> removed;
  bool uidvalidity_changed = false;
  // Every message of the mailbox is stored, with its body unless the
  // bounds said not to fetch bodies; false when the pass yielded.
  bool complete = false;
  // The store refused a write (a full disk, a damaged file): the pass
  // stopped there, keeping what it had stored.
  std::optional<store::StoreError> store_error;
};

// One pass over the role's mailbox on a logged-in session: flags and
// expunges of what is stored, then the list's fields of the messages not
// stored yet, then the bodies of the messages stored without one. Between
// chunks it asks `yield`; when that says true the pass ends early (what is
// stored stays stored) and a later pass goes on from there. Every chunk is
// written in one transaction (a chunk of list fields together with the
// mailbox's state). When the store refuses a
// write the pass ends cleanly with `store_error` set; only the server's
// failures are errors.
asio::awaitable<std::expected<MailboxSyncReport, Failure>> sync_mailbox(
    Session& session, AccountMailboxes& mailboxes, store::MailStore& store, FolderRole role,
    const std::string& account_email, std::int64_t now_minutes, const SyncBounds& bounds,
    const std::function<bool()>& yield);

// The items a pass fetches of a message not stored yet: the list's fields.
[[nodiscard]] std::string list_fetch_items();
// The items a pass fetches of a message stored without its body: the body,
// up to `body_cap` bytes.
[[nodiscard]] std::string body_fetch_items(std::size_t body_cap);

// The sentence for the status line when the store refused a write.
[[nodiscard]] std::string store_problem(const store::StoreError& error);

// "1:3,7,9:10" (a UID set as VANISHED names it) → every UID, ascending; at
// most `limit` values (more is an error: a hostile answer cannot make us
// allocate without bound).
[[nodiscard]] std::expected<std::vector<std::uint32_t>, std::string> parse_uid_set(
    std::string_view text, std::size_t limit = 10'000'000);

// The UIDs in `uids` (ascending) as ranges "a:b,c" in chunks of at most `chunk` UIDs.
[[nodiscard]] std::vector<std::string> uid_ranges(const std::vector<std::uint32_t>& uids,
                                                  std::size_t chunk);

}  // namespace mail
