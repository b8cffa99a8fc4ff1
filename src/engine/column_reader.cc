/*
 * Reads typed values from the current row of a stepped statement: check validates the index and
 * storage class, and each reader maps a passing check to a value, so a failed check never reads
 * the column. Text and column names are repaired to valid UTF-8 on the way out.
 */
#include "engine/column_reader.h"

#include "common/text.h"

namespace halvern::engine {
namespace {

const char* class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

// The storage class of column `i`, or the failure text for a missing or mistyped column.
Result<int> check(sqlite3_stmt* stmt, int i, int wanted, bool null_ok) {
  // sqlite3_data_count is 0 when the statement has no current row, so every index fails before the
  // first step and after SQLITE_DONE.
  if (i < 0 || i >= sqlite3_data_count(stmt))
    return fail("Invalid column index: " + std::to_string(i));
  const int type = sqlite3_column_type(stmt, i);
  if (type == wanted || (null_ok && type == SQLITE_NULL)) return type;
  return fail(std::string("Invalid column type ") + class_name(type) +
              " at index: " + std::to_string(i) + ", name: " + column_name(stmt, i));
}

}  // namespace

std::string column_text(sqlite3_stmt* stmt, int i) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
  // The length is read after the text call, so it is the byte length of the text form; a NULL
  // value gives a null pointer and length 0, read as empty.
  const auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
  return text::repair_utf8(std::string_view(p ? p : "", n));
}

std::string column_name(sqlite3_stmt* stmt, int i) {
  const char* name = sqlite3_column_name(stmt, i);
  return text::repair_utf8(name ? name : "");
}

Result<std::string> read_text(sqlite3_stmt* stmt, int i) {
  return check(stmt, i, SQLITE_TEXT, false).map([&](int) { return column_text(stmt, i); });
}

Result<std::optional<std::string>> read_optional_text(sqlite3_stmt* stmt, int i) {
  return check(stmt, i, SQLITE_TEXT, true).map([&](int type) -> std::optional<std::string> {
    if (type == SQLITE_NULL) return std::nullopt;
    return column_text(stmt, i);
  });
}

Result<std::int64_t> read_integer(sqlite3_stmt* stmt, int i) {
  return check(stmt, i, SQLITE_INTEGER, false).map([&](int) {
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt, i));
  });
}

}  // namespace halvern::engine
