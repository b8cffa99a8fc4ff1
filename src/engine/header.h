// Reading page size, page count and format string straight from a database file's header.
#pragma once

#include <string>

#include "common/result.h"
#include "engine/records.h"

namespace halvern::engine {

// Maps the first 100 bytes of the file at `path` read-only and decodes the header. A file that
// is big enough but not a database succeeds with is_valid false. Fails with "Cannot open file: ",
// "Cannot read metadata: ", "mmap failed: " and the system's description, or with
// "File is too small to be a valid SQLite database".
Result<HeaderInfo> inspect_header(const std::string& path);

}  // namespace halvern::engine
