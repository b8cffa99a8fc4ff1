// Strict, storage-class-checked readers for the current row of a statement.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"

namespace halvern::engine {

// Reads column `i` of the current row; fails with "Invalid column index: i" past the row, or
// "Invalid column type <Class> at index: i, name: <column>" when the storage class differs.
Result<std::string> read_text(sqlite3_stmt* stmt, int i);
Result<std::optional<std::string>> read_optional_text(sqlite3_stmt* stmt, int i);
Result<std::int64_t> read_integer(sqlite3_stmt* stmt, int i);

// Column `i` of the current row as text, invalid UTF-8 replaced by U+FFFD; no type check.
std::string column_text(sqlite3_stmt* stmt, int i);

// Name of column `i` of a statement's result, as valid UTF-8.
std::string column_name(sqlite3_stmt* stmt, int i);

}  // namespace halvern::engine
