#pragma once
// Inside the store: removing message rows together with their search entries.

#include <expected>
#include <string>
#include <string_view>

#include "engine/store/sqlite_db.h"

namespace mail::store {

// Deletes the messages `where_sql` selects ("WHERE …", its parameters bound
// by `bind` on each statement) and their full-text entries.
std::expected<void, DbError> remove_rows(Database& db, std::string_view where_sql,
                                         const auto& bind) {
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
