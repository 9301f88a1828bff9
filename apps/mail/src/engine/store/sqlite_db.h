#pragma once
// A small owner of one SQLite connection and its prepared statements.
// Every error comes back as a value with the kind SQLite gave it; nothing
// throws and nothing aborts.

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mail::store {

// What went wrong with the database, as SQLite said it.
enum class DbErrorKind {
  Corrupt,  // not a database, or a damaged one (SQLITE_CORRUPT, SQLITE_NOTADB)
  Full,     // the disk or the quota is full (SQLITE_FULL)
  Busy,     // another connection holds the lock too long
  Io,       // reading or writing the file failed
  Other,
};

struct DbError {
  DbErrorKind kind = DbErrorKind::Other;
  std::string message;
};

[[nodiscard]] DbErrorKind kind_of(int sqlite_code);

class Statement;

class Database {
 public:
  // Opens (creating when `create`) the file; read-only when not `writable`.
  static std::expected<Database, DbError> open(const std::filesystem::path& path, bool writable);

  Database(Database&&) noexcept = default;
  Database& operator=(Database&&) noexcept = default;

  // Runs one or more statements without results.
  std::expected<void, DbError> exec(std::string_view sql);
  std::expected<Statement, DbError> prepare(std::string_view sql);
  [[nodiscard]] std::int64_t last_rowid() const;
  [[nodiscard]] int changes() const;
  [[nodiscard]] DbError error(int code) const;

  sqlite3* raw() const { return db_.get(); }

 private:
  struct Close {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  explicit Database(sqlite3* db) : db_(db) {}
  std::unique_ptr<sqlite3, Close> db_;
};

// A prepared statement. Parameters are numbered from 1, columns from 0.
class Statement {
 public:
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::optional<std::string>& text);
  Statement& bind_blob(int index, std::string_view bytes);
  Statement& bind_null(int index);

  // One step: true when a row is ready, false when done.
  std::expected<bool, DbError> step();
  // Steps to the end (statements without rows).
  std::expected<void, DbError> run();
  // Ready for new parameters and another run.
  void reset();

  [[nodiscard]] std::int64_t integer(int column) const;
  [[nodiscard]] std::string text(int column) const;
  [[nodiscard]] std::optional<std::string> optional_text(int column) const;
  [[nodiscard]] bool is_null(int column) const;

 private:
  friend class Database;
  struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  sqlite3* db_ = nullptr;
  std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
};

// BEGIN IMMEDIATE … COMMIT; rolled back unless committed.
class Transaction {
 public:
  static std::expected<Transaction, DbError> begin(Database& db);
  Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  std::expected<void, DbError> commit();

 private:
  explicit Transaction(Database* db) : db_(db) {}
  Database* db_;
};

}  // namespace mail::store
