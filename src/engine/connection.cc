/*
 * Implements the owning wrappers and helpers: openers wrap the handle first and configure it only
 * on success, prepare hands back a Statement plus the unparsed tail, and run_batch loops prepare
 * and step over that tail until the text is used up. Library messages pass through UTF-8 repair.
 */
#include "engine/connection.h"

#include <chrono>
#include <system_error>

#include "common/text.h"

namespace halvern::engine {

std::string Connection::error_message() const { return text::repair_utf8(sqlite3_errmsg(db_)); }

Result<Statement> Connection::prepare(std::string_view sql, std::string_view* tail) const {
  sqlite3_stmt* stmt = nullptr;
  const char* end = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &end);
  // The statement is owned before rc is checked, so it is finalised on every path.
  Statement owned(stmt);
  if (rc != SQLITE_OK) return fail(error_message());
  if (tail) *tail = sql.substr(static_cast<std::size_t>(end - sql.data()));
  return owned;
}

Result<Connection> open_connection(const std::string& path, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // Wrapped even on failure: the library may hand back a handle alongside the error, and the
  // destructor closes it.
  Connection db(raw);
  if (rc != SQLITE_OK) {
    std::string detail = raw ? db.error_message() : std::string(sqlite3_errstr(rc));
    // Masking keeps the primary code, so an extended cannot-open code also gets the path appended.
    if ((rc & 0xFF) == SQLITE_CANTOPEN) detail += ": " + text::repair_utf8(path);
    return fail(std::move(detail));
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  return db;
}

Result<Connection> open_read_only(const std::string& path) {
  auto db = open_connection(path, kReadOnlyFlags);
  if (!db) return fail("Failed to open readonly database: " + db.error());
  return db;
}

Result<Connection> open_read_write(const std::string& path) {
  auto db = open_connection(path, kReadWriteFlags);
  if (!db) return db;
  (void)run_batch(*db,
                  "PRAGMA journal_mode = WAL;\n"
                  "PRAGMA synchronous = NORMAL;\n"
                  "PRAGMA temp_store = MEMORY;\n"
                  "PRAGMA cache_size = -32000;");
  return db;
}

Result<void> run_batch(const Connection& db, std::string_view sql) {
  while (!sql.empty()) {
    std::string_view tail;
    auto stmt = db.prepare(sql, &tail);
    if (!stmt) return fail(stmt.error());
    if (!*stmt) {
      // Prepare consumed nothing yet gave no statement, so looping again would never advance.
      if (tail.size() == sql.size()) break;  // a NUL byte ends the text
      sql = tail;
      continue;  // white space or a comment
    }
    sql = tail;
    // Only one step: a statement that yields rows stops after its first row.
    const int rc = sqlite3_step(stmt->get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fail(db.error_message());
  }
  return {};
}

std::string quote_identifier(std::string_view name) {
  std::string out;
  // For example, a"b becomes "a""b".
  out.reserve(name.size() + 2);
  out += '"';
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string parameter_count_detail(int expected) {
  return "Wrong number of parameters passed to query. Got 0, needed " + std::to_string(expected);
}

std::string os_error_text(int err) {
  return std::generic_category().message(err) + " (os error " + std::to_string(err) + ")";
}

std::int64_t monotonic_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double elapsed_ms_since(std::int64_t start_us) {
  const std::int64_t us = monotonic_us() - start_us;
  // A negative difference is clamped, so the result is never below zero.
  return static_cast<double>(us < 0 ? 0 : us) / 1000.0;
}

}  // namespace halvern::engine
