// The terminal reports of the tables, schema, query and export subcommands.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/records.h"

namespace halvern::cli {

// Each printer writes its report to `out`, one line at a time, with colour sequences when
// `colour` is on. Write failures are not reported.
void print_database_summary(std::FILE* out, const engine::HeaderInfo& header, bool colour);
void print_table_list(std::FILE* out, const std::vector<engine::TableInfo>& tables, bool colour);
void print_schema(std::FILE* out, const std::string& table,
                  const std::vector<engine::ColumnInfo>& columns, bool colour);
void print_query_result(std::FILE* out, const engine::QueryResult& result, bool colour);
void print_export_summary(std::FILE* out, const engine::ExportSummary& summary, bool colour);

// `value` with exactly `decimals` decimals, ties to even.
std::string fixed(double value, int decimals);

}  // namespace halvern::cli
