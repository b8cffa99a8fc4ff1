// JSON renderings of the engine records: compact (no white space) and indented (two spaces per
// level), keys in the records' declared order, doubles in the shortest round-trip form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/records.h"

namespace halvern::engine {

enum class JsonLayout { kCompact, kIndented };

// Appends `s` as a JSON string literal; invalid UTF-8 is written as U+FFFD.
void append_json_string(std::string& out, std::string_view s);

// Appends a double in the shortest round-trip form: positional with a fraction (3.0, 0.00001)
// when 1e-5 <= |v| < 1e16, otherwise exponent form (1e16, 1.5e-7); non-finite values as null.
void append_json_double(std::string& out, double v);

// Appends a double as the shortest digits that read back as the same value, always in
// positional notation without a fraction for integral values (2, -0, 1e21 in full, 0.0000001);
// infinities as inf and -inf.
void append_positional_double(std::string& out, double v);

// Appends a cell value as JSON: null, a number or a string.
void append_json_cell(std::string& out, const CellValue& cell);

std::string to_json(const TableInfo& table, JsonLayout layout);
std::string to_json(const std::vector<TableInfo>& tables, JsonLayout layout);
std::string to_json(const ColumnInfo& column, JsonLayout layout);
std::string to_json(const std::vector<ColumnInfo>& columns, JsonLayout layout);
std::string to_json(const QueryResult& result, JsonLayout layout);

}  // namespace halvern::engine
