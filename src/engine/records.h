// Plain result records of the database engine, returned by value to the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace halvern::engine {

// One table or view of a database.
struct TableInfo {
  std::string name;
  std::string kind;        // "table" or "view"
  std::int64_t row_count;  // 0 when counting failed
  std::uint64_t column_count;
  std::string sql;  // CREATE statement; empty when the schema holds none
};

// One column of a table or view, as PRAGMA table_info reports it.
struct ColumnInfo {
  std::int64_t cid;
  std::string name;
  std::string data_type;  // declared type as written; empty when none
  bool not_null;
  std::optional<std::string> default_value;  // DEFAULT expression as written
  bool is_primary_key;
};

// A cell: null, a 64-bit integer, a finite double or UTF-8 text (blobs arrive as a placeholder).
using CellValue = std::variant<std::monostate, std::int64_t, double, std::string>;
using Row = std::vector<CellValue>;

// The outcome of running one SQL text.
struct QueryResult {
  std::vector<std::string> columns;
  std::vector<Row> rows;
  std::uint64_t total_rows = 0;     // == rows.size()
  std::uint64_t rows_affected = 0;  // 0 for a reading statement, 1 otherwise
  bool is_select = false;
  double elapsed_ms = 0.0;
};

// The outcome of exporting one table or view to a file.
struct ExportSummary {
  std::string table;
  std::string file;
  std::uint64_t rows = 0;
  std::uint64_t size_bytes = 0;
  double elapsed_ms = 0.0;
};

// Facts read straight from the 100-byte database file header.
struct HeaderInfo {
  std::string path;
  std::uint64_t file_size = 0;
  std::uint32_t page_size = 0;
  std::uint32_t page_count = 0;
  bool is_valid = false;
  std::string sqlite_version;
  std::uint64_t scan_time_us = 0;
};

// Label naming the SQLite library the program is built with.
inline constexpr const char* kSqliteVersionLabel = "3.45+ (Native Bundled)";

}  // namespace halvern::engine
