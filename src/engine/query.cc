#include "engine/query.h"

#include <cmath>
#include <optional>

#include "common/text.h"
#include "engine/column_reader.h"
#include "engine/connection.h"

namespace halvern::engine {
namespace {

// Steps a prepared reading statement into a QueryResult, stopping once `limit` rows are held.
Result<QueryResult> fetch_rows(const Connection& db, const Statement& stmt, std::uint64_t limit,
                               std::int64_t start_us) {
  QueryResult result;
  result.is_select = true;
  sqlite3_stmt* st = stmt.get();
  if (st) {
    const int ncols = sqlite3_column_count(st);
    result.columns.reserve(static_cast<std::size_t>(ncols));
    for (int i = 0; i < ncols; ++i) result.columns.push_back(column_name(st, i));
    if (const int n = sqlite3_bind_parameter_count(st); n != 0) {
      return fail("Execution error: " + parameter_count_detail(n));
    }
    for (;;) {
      const int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return fail("Fetch error: " + db.error_message());
      Row row;
      row.reserve(static_cast<std::size_t>(ncols));
      for (int i = 0; i < ncols; ++i) row.push_back(read_cell(st, i));
      result.rows.push_back(std::move(row));
      if (result.rows.size() >= limit) break;
    }
  }
  result.total_rows = result.rows.size();
  result.rows_affected = 0;
  result.elapsed_ms = elapsed_ms_since(start_us);
  return result;
}

// Some texts do not start with a reading keyword but only read and return rows (WITH ...,
// VALUES ..., a SELECT behind a comment). The probe gives the prepared first statement and its
// read-only connection when the library confirms that, nothing when the text must run as a
// batch, and an error when a lock kept the schema unreadable for the whole busy timeout: the
// batch could not read it either, and a lock must never turn a reading text into a batch.
struct ReadingCandidate {
  Connection db;
  Statement stmt;
};
Result<std::optional<ReadingCandidate>> probe_reading_statement(const std::string& path,
                                                                std::string_view sql) {
  auto db = open_connection(path, kReadOnlyFlags);
  if (!db) return std::nullopt;
  auto stmt = db->prepare(sql);
  if (!stmt) {
    const int code = sqlite3_errcode(db->get()) & 0xFF;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED) return fail(stmt.error());
    return std::nullopt;
  }
  if (!*stmt || !sqlite3_stmt_readonly(stmt->get()) || sqlite3_column_count(stmt->get()) == 0) {
    return std::nullopt;
  }
  return ReadingCandidate{std::move(*db), std::move(*stmt)};
}

}  // namespace

bool has_reading_prefix(std::string_view trimmed_sql) {
  return text::upper_starts_with(trimmed_sql, "SELECT") ||
         text::upper_starts_with(trimmed_sql, "PRAGMA") ||
         text::upper_starts_with(trimmed_sql, "EXPLAIN");
}

CellValue read_cell(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT: {
      const double v = sqlite3_column_double(stmt, i);
      if (!std::isfinite(v)) return std::monostate{};
      return v;
    }
    case SQLITE_TEXT: return column_text(stmt, i);
    case SQLITE_BLOB:
      // Only the size is needed; the contents are never copied.
      return "<BLOB " + std::to_string(sqlite3_column_bytes(stmt, i)) + " bytes>";
    default: return std::monostate{};
  }
}

Result<QueryResult> run_query(const std::string& path, const std::string& sql,
                              std::uint64_t limit) {
  const std::int64_t start_us = monotonic_us();
  const std::string_view trimmed = text::trim_unicode(sql);
  if (limit == 0) limit = 1;

  if (has_reading_prefix(trimmed)) {
    auto db = open_read_only(path);
    if (!db) return fail(db.error());
    auto stmt = db->prepare(trimmed);
    if (!stmt) return fail("SQL syntax/prepare error: " + stmt.error());
    return fetch_rows(*db, *stmt, limit, start_us);
  }
  auto reading = probe_reading_statement(path, trimmed);
  if (!reading) return fail("Execute error: " + reading.error());
  if (*reading) return fetch_rows((*reading)->db, (*reading)->stmt, limit, start_us);

  auto db = open_read_write(path);
  if (!db) return fail("Failed to open SQLite database: " + db.error());
  if (auto done = run_batch(*db, trimmed); !done) return fail("Execute error: " + done.error());
  QueryResult result;
  result.columns = {"Status"};
  result.rows.push_back(Row{CellValue{std::string("Query executed successfully")}});
  result.total_rows = 0;
  result.rows_affected = 1;
  result.is_select = false;
  result.elapsed_ms = elapsed_ms_since(start_us);
  return result;
}

}  // namespace halvern::engine
