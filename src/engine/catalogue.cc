#include "engine/catalogue.h"

#include "engine/column_reader.h"
#include "engine/connection.h"

namespace halvern::engine {
namespace {

// LIKE ignores ASCII case and its '_' matches any one character, so 'sqlite1' and 'SQLiteData' are
// hidden while a bare six-character 'sqlite' stays; ORDER BY uses binary collation, so 'A' sorts
// before 'a_view'.
constexpr std::string_view kListing =
    "SELECT name, type, sql FROM sqlite_master\n"
    "WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite_%'\n"
    "ORDER BY name ASC";

// COUNT(*) of one object; any failure counts as 0, since a broken view must not hide the rest.
std::int64_t count_rows(const Connection& db, const std::string& quoted) {
  auto stmt = db.prepare("SELECT COUNT(*) FROM " + quoted);
  // An empty statement, an expected parameter, a failed step or a non-integer result each give 0
  // instead of an error.
  if (!stmt || !*stmt || sqlite3_bind_parameter_count(stmt->get()) != 0) return 0;
  if (sqlite3_step(stmt->get()) != SQLITE_ROW) return 0;
  return read_integer(stmt->get(), 0).value_or(0);
}

// The number of rows PRAGMA table_info yields for one object; a failing step ends the count.
Result<std::uint64_t> count_columns(const Connection& db, const std::string& quoted) {
  auto stmt = db.prepare("PRAGMA table_info(" + quoted + ")");
  if (!stmt) return fail("Col stmt error: " + stmt.error());
  // An empty statement counts as zero columns; a step error after some rows is not reported, and
  // the rows seen so far are returned.
  if (!*stmt) return std::uint64_t{0};
  if (const int n = sqlite3_bind_parameter_count(stmt->get()); n != 0) {
    return fail("Col count error: " + parameter_count_detail(n));
  }
  std::uint64_t count = 0;
  while (sqlite3_step(stmt->get()) == SQLITE_ROW) ++count;
  return count;
}

}  // namespace

Result<std::vector<TableInfo>> list_tables(const std::string& path) {
  auto db = open_read_only(path);
  if (!db) return fail(db.error());
  auto listing = db->prepare(kListing);
  if (!listing) return fail("Query preparation error: " + listing.error());
  sqlite3_stmt* st = listing->get();
  if (const int n = sqlite3_bind_parameter_count(st); n != 0) {
    return fail("Query error: " + parameter_count_detail(n));
  }
  std::vector<TableInfo> tables;
  for (;;) {
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return fail("Row error: " + db->error_message());
    auto name = read_text(st, 0);
    if (!name) return fail("Row error: " + name.error());
    auto kind = read_text(st, 1);
    if (!kind) return fail("Row error: " + kind.error());
    // The sql column may be NULL; it becomes an empty string in the record.
    auto sql = read_optional_text(st, 2);
    if (!sql) return fail("Row error: " + sql.error());

    const std::string quoted = quote_identifier(*name);
    const std::int64_t rows = count_rows(*db, quoted);
    auto columns = count_columns(*db, quoted);
    // Unlike the row count, a column count failure, such as a view over a dropped table, fails the
    // whole listing.
    if (!columns) return fail(columns.error());
    tables.push_back(TableInfo{std::move(*name), std::move(*kind), rows, *columns,
                               sql->value_or(std::string())});
  }
  return tables;
}

Result<std::vector<ColumnInfo>> describe_table(const std::string& path, const std::string& table) {
  auto db = open_read_only(path);
  if (!db) return fail(db.error());
  auto pragma = db->prepare("PRAGMA table_info(" + quote_identifier(table) + ")");
  if (!pragma) return fail("Prepare error: " + pragma.error());
  std::vector<ColumnInfo> columns;
  if (!*pragma) return columns;
  sqlite3_stmt* st = pragma->get();
  if (const int n = sqlite3_bind_parameter_count(st); n != 0) {
    return fail("Query map error: " + parameter_count_detail(n));
  }
  for (;;) {
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return fail("Column read error: " + db->error_message());
    auto cid = read_integer(st, 0);
    // Each read runs only when the previous one succeeded; otherwise the first error is carried
    // down the chain, so the single check on pk reports whichever read failed first.
    auto name = cid ? read_text(st, 1) : fail(cid.error());
    auto type = name ? read_text(st, 2) : fail(name.error());
    auto not_null = type ? read_integer(st, 3) : fail(type.error());
    auto dflt = not_null ? read_optional_text(st, 4) : fail(not_null.error());
    auto pk = dflt ? read_integer(st, 5) : fail(dflt.error());
    if (!pk) return fail("Column read error: " + pk.error());
    // Any nonzero pk marks a key column, so both columns of a composite key report true.
    columns.push_back(ColumnInfo{*cid, std::move(*name), std::move(*type), *not_null != 0,
                                 std::move(*dflt), *pk != 0});
  }
  return columns;
}

}  // namespace halvern::engine
