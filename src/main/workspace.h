// Choosing, and when needed creating, the database the Web HUD serves.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"

namespace halvern::cli {

inline constexpr const char* kDefaultDatabase = "workspace.db";

// With a path: the path itself; a missing file is created with a `sample_data` table holding
// one row. Without one: the first *.db, *.sqlite or *.sqlite3 entry of the working directory
// (as ./name), else "workspace.db", created with a `demo_users` table when missing. An existing
// file is never written. Prints nothing.
Result<std::string> resolve_database(const std::optional<std::string>& path);

}  // namespace halvern::cli
