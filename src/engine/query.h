// Running one SQL text: reading statements row by row up to a limit, anything else as a batch.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "engine/records.h"

namespace halvern::engine {

// Runs `sql` against the database at `path`. A text starting with SELECT, PRAGMA or EXPLAIN, or
// any other text whose first statement the library reports as read-only and returning columns,
// runs on a read-only connection and returns at most max(limit, 1) rows. Every other text runs
// as a batch on a read-write connection and returns the "Query executed successfully" status.
Result<QueryResult> run_query(const std::string& path, const std::string& sql, std::uint64_t limit);

// True when the trimmed text starts with SELECT, PRAGMA or EXPLAIN after upper-casing.
bool has_reading_prefix(std::string_view trimmed_sql);

// Converts column `i` of the current row into a cell value (blobs become "<BLOB n bytes>").
CellValue read_cell(sqlite3_stmt* stmt, int i);

}  // namespace halvern::engine
