#include "engine/store/schema.h"

#include <array>

namespace mail::store {
namespace {

// Version 0 → 1: mailboxes, messages, their full-text index and the queue of
// changes not yet confirmed by the server.
constexpr std::string_view v1 = R"sql(
CREATE TABLE folders(
  mailbox TEXT PRIMARY KEY,
  role INTEGER NOT NULL,
  uidvalidity INTEGER NOT NULL DEFAULT 0,
  highest_modseq INTEGER NOT NULL DEFAULT 0,
  uidnext INTEGER NOT NULL DEFAULT 0,
  synced_down_to INTEGER NOT NULL DEFAULT 0,
  last_sync INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE messages(
  rowid INTEGER PRIMARY KEY,
  mailbox TEXT NOT NULL,
  uid INTEGER NOT NULL,
  uidvalidity INTEGER NOT NULL,
  role INTEGER NOT NULL,
  id TEXT NOT NULL,
  message_id TEXT,
  seen INTEGER NOT NULL,
  flagged INTEGER NOT NULL,
  date INTEGER NOT NULL,
  from_json TEXT NOT NULL,
  to_json TEXT NOT NULL,
  cc_json TEXT NOT NULL,
  subject TEXT NOT NULL,
  text TEXT NOT NULL,
  html TEXT,
  in_reply_to TEXT,
  refs_json TEXT NOT NULL,
  attachments_json TEXT NOT NULL,
  has_attachments INTEGER NOT NULL,
  raw BLOB,
  complete INTEGER NOT NULL,
  UNIQUE(mailbox, uid)
);
CREATE INDEX messages_by_date ON messages(mailbox, date DESC);
CREATE INDEX messages_by_id ON messages(id);
CREATE VIRTUAL TABLE search USING fts5(subject, people, body,
  tokenize = 'unicode61 remove_diacritics 2');
CREATE TABLE pending(
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  kind TEXT NOT NULL,
  message TEXT NOT NULL,
  payload TEXT NOT NULL,
  created INTEGER NOT NULL
);
)sql";

// Version 1 → 2: each queued change counts the attempts the server refused,
// so that one the server never takes does not hold up the others forever;
// the messages in date order over all mailboxes, which a search walks until
// it has its newest hits instead of sorting every match.
constexpr std::string_view v2 = R"sql(
ALTER TABLE pending ADD COLUMN attempts INTEGER NOT NULL DEFAULT 0;
CREATE INDEX pending_by_message ON pending(message);
CREATE INDEX messages_by_recency ON messages(date DESC, uid DESC);
)sql";

// Version 2 → 3: the bytes of raw messages kept, counted by the store as
// rows come and go (triggers doubled the cost of a row), so that the oldest
// can be let go when the total passes the store's cap without reading every
// row; the messages that still have their raw bytes in date order, the order
// they are let go in.
constexpr std::string_view v3 = R"sql(
CREATE TABLE totals(id INTEGER PRIMARY KEY CHECK (id = 1), raw_bytes INTEGER NOT NULL);
INSERT INTO totals(id, raw_bytes) SELECT 1, COALESCE(SUM(length(raw)), 0) FROM messages;
CREATE INDEX messages_with_raw ON messages(date, uid) WHERE raw IS NOT NULL;
)sql";

// Version 3 → 4: the index of each mailbox's messages by date goes; no query
// reads it (the list walks UIDs, a search the recency index), and each stored
// message paid for keeping it.
constexpr std::string_view v4 = R"sql(
DROP INDEX IF EXISTS messages_by_date;
)sql";

// Version 4 → 5: a message may be stored with its list fields only, its body
// fetched by a later pass of the sync; those messages found by mailbox, the
// newest first.
constexpr std::string_view v5 = R"sql(
ALTER TABLE messages ADD COLUMN body_pending INTEGER NOT NULL DEFAULT 0;
CREATE INDEX messages_body_pending ON messages(mailbox, uid) WHERE body_pending;
)sql";

constexpr std::array<std::string_view, 5> all{v1, v2, v3, v4, v5};

}  // namespace

std::span<const std::string_view> migrations() {
  return all;
}

}  // namespace mail::store
