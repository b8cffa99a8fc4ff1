// The catalogue: which tables and views a database holds, and the columns of one of them.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "engine/records.h"

namespace halvern::engine {

// Every user table and view of the main schema, by name (byte order), with row and column
// counts. A failed count gives row_count 0. Fails with an opener, listing or pragma error text.
Result<std::vector<TableInfo>> list_tables(const std::string& path);

// The columns of `table` in position order; an unknown or empty name gives an empty list.
Result<std::vector<ColumnInfo>> describe_table(const std::string& path, const std::string& table);

}  // namespace halvern::engine
