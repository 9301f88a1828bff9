/*
 * A thin layer over the SQLite C API. Database opens a connection, runs SQL text and prepares
 * Statements. Statement binds parameters, steps through rows and reads columns. Transaction wraps
 * writes in BEGIN IMMEDIATE and rolls back unless committed. Every failure becomes a DbError whose
 * kind comes from kind_of. Connections are opened with SQLITE_OPEN_NOMUTEX, so each one must be
 * used by one thread at a time.
 */
#include "engine/store/sqlite_db.h"

#include <mutex>

namespace mail::store {

DbErrorKind kind_of(int sqlite_code) {
  // Extended result codes are turned on at open, so only the low byte is matched. For example,
  // SQLITE_IOERR_READ (266) & 0xff is 10, SQLITE_IOERR, which maps to Io.
  switch (sqlite_code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return DbErrorKind::Corrupt;
    case SQLITE_FULL:
      return DbErrorKind::Full;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return DbErrorKind::Busy;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return DbErrorKind::Io;
    default:
      return DbErrorKind::Other;
  }
}

namespace {

// NB: nothing here reads SQLite's memory statistics, and keeping them takes a
// process-wide lock on every allocation, which the engine's writing thread
// and a reader on another thread then contend for. Only possible before
// SQLite is first used; when it already was, they stay on.
void configure_once() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

std::expected<Database, DbError> Database::open(const std::filesystem::path& path, bool writable) {
  configure_once();
  sqlite3* db = nullptr;
  // Read-only opening never creates the file, so a missing store is an error.
  const int flags = writable ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) : SQLITE_OPEN_READONLY;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  Database out(db);
  if (rc != SQLITE_OK) {
    // A failed open may still return a handle carrying a specific message; without a handle, only
    // the generic text for the code is available.
    DbError e{kind_of(rc), db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
    return std::unexpected(std::move(e));
  }
  sqlite3_extended_result_codes(db, 1);
  // When another connection holds the lock, SQLite retries for up to 5000 ms before failing with
  // SQLITE_BUSY (kind Busy).
  sqlite3_busy_timeout(db, 5000);
  return out;
}

DbError Database::error(int code) const {
  return DbError{kind_of(code), db_ ? sqlite3_errmsg(db_.get()) : sqlite3_errstr(code)};
}

std::expected<void, DbError> Database::exec(std::string_view sql) {
  // sqlite3_exec needs a NUL-terminated string, hence the copy; prepare passes the length instead.
  const std::string text(sql);
  const int rc = sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  return {};
}

std::expected<Statement, DbError> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &stmt,
                                    nullptr);
  if (rc != SQLITE_OK) {
    // A failed prepare may leave a statement behind; finalizing it (or null) frees it.
    sqlite3_finalize(stmt);
    return std::unexpected(error(rc));
  }
  return Statement(db_.get(), stmt);
}

std::int64_t Database::last_rowid() const {
  return sqlite3_last_insert_rowid(db_.get());
}

int Database::changes() const {
  return sqlite3_changes(db_.get());
}

Statement& Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_.get(), index, value);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the viewed text need not outlive the call.
  sqlite3_bind_text64(stmt_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Statement& Statement::bind_blob(int index, std::string_view bytes) {
  sqlite3_bind_blob64(stmt_.get(), index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind_null(int index) {
  sqlite3_bind_null(stmt_.get(), index);
  return *this;
}

std::expected<bool, DbError> Statement::step() {
  const int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(DbError{kind_of(rc), sqlite3_errmsg(db_)});
}

// Steps to the end, discarding any rows. It resets on success and on error alike, so the statement
// can run again with its bindings cleared.
std::expected<void, DbError> Statement::run() {
  for (;;) {
    auto more = step();
    if (!more) {
      reset();
      return std::unexpected(more.error());
    }
    if (!*more) break;
  }
  reset();
  return {};
}

void Statement::reset() {
  sqlite3_reset(stmt_.get());
  sqlite3_clear_bindings(stmt_.get());
}

std::int64_t Statement::integer(int column) const {
  return sqlite3_column_int64(stmt_.get(), column);
}

std::string Statement::text(int column) const {
  // Reading through column_blob returns the bytes whole, including NUL bytes and blob columns. A
  // NULL column gives an empty string.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_blob(stmt_.get(), column));
  const int n = sqlite3_column_bytes(stmt_.get(), column);
  return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL;
}

std::expected<Transaction, DbError> Transaction::begin(Database& db) {
  // IMMEDIATE takes the write lock at once, so a conflict shows up here (after the busy wait) and
  // not partway through the writes.
  if (auto ok = db.exec("BEGIN IMMEDIATE"); !ok) return std::unexpected(ok.error());
  return Transaction(&db);
}

Transaction::~Transaction() {
  // A rollback failure is ignored, since a destructor cannot report it.
  if (db_ != nullptr) (void)db_->exec("ROLLBACK");
}

std::expected<void, DbError> Transaction::commit() {
  auto ok = db_->exec("COMMIT");
  // The database pointer is cleared only when COMMIT succeeds, so a failed commit is still rolled
  // back by the destructor.
  if (ok) db_ = nullptr;
  return ok;
}

}  // namespace mail::store
