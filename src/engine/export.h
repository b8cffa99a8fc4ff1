// Streaming export of one table or view into a CSV, JSON or NDJSON file.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "engine/records.h"

namespace halvern::engine {

enum class ExportFormat { kCsv, kJson, kNdjson };

// Reads a format name (csv, json or ndjson, in any letter case). Fails with a text that names
// the format and the accepted ones.
Result<ExportFormat> parse_export_format(std::string_view name);

// The file name extension of a format, with its dot: ".csv", ".json", ".ndjson".
std::string_view export_extension(ExportFormat format);

// Streams every row of `table` into `output` (created or truncated; directories are not
// created) one row at a time through an 8 KiB buffer. CSV: header record, minimal quoting,
// LF endings. JSON: one array of objects keyed by column name. NDJSON: one object per line.
// On a failure after the file was created, what was written so far stays in the file.
Result<ExportSummary> export_table(const std::string& path, const std::string& table,
                                   const std::string& output,
                                   ExportFormat format = ExportFormat::kCsv);

}  // namespace halvern::engine
