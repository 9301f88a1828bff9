#pragma once
// Inside the store: removing message rows together with their search entries,
// and the count of raw bytes kept that goes with them.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "engine/store/sqlite_db.h"

namespace mail::store {

// Adds `delta` (negative: fewer) to the bytes of raw messages kept.
inline std::expected<void, DbError> add_raw_bytes(Database& db, std::int64_t delta) {
  if (delta == 0) return {};
  auto s = db.prepare("UPDATE totals SET raw_bytes = raw_bytes + ?1 WHERE id = 1");
  if (!s) return std::unexpected(s.error());
  s->bind(1, delta);
  return s->run();
}

// Deletes the messages `where_sql` selects ("WHERE …", its parameters bound
// by `bind` on each statement) and their full-text entries.
std::expected<void, DbError> remove_rows(Database& db, std::string_view where_sql,
                                         const auto& bind) {
  auto bytes = db.prepare("SELECT COALESCE(SUM(length(raw)), 0) FROM messages " +
                          std::string(where_sql));
  if (!bytes) return std::unexpected(bytes.error());
  bind(*bytes);
  auto row = bytes->step();
  if (!row) return std::unexpected(row.error());
  const std::int64_t freed = *row ? bytes->integer(0) : 0;
  bytes->reset();
  if (auto ok = add_raw_bytes(db, -freed); !ok) return ok;
  auto from_search = db.prepare("DELETE FROM search WHERE rowid IN (SELECT rowid FROM messages " +
                                std::string(where_sql) + ")");
  if (!from_search) return std::unexpected(from_search.error());
  bind(*from_search);
  if (auto ok = from_search->run(); !ok) return ok;
  auto rows = db.prepare("DELETE FROM messages " + std::string(where_sql));
  if (!rows) return std::unexpected(rows.error());
  bind(*rows);
  return rows->run();
}

}  // namespace mail::store
