/*
 * Picks the database file the server will use. An explicit path is used as it is, and it is
 * created and seeded when stat fails. Without a path, the working directory is scanned for an
 * entry with a database extension. If none is found, the default file is used, or created when
 * missing. Creation opens the file read-write and then runs a seed batch whose result is ignored,
 * so only a failed open makes resolution fail.
 */
#include "main/workspace.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "common/text.h"
#include "engine/connection.h"

namespace halvern::cli {
namespace {

constexpr const char* kSampleDataScript =
    "CREATE TABLE IF NOT EXISTS sample_data (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  title TEXT NOT NULL,\n"
    "  created_at DATETIME DEFAULT CURRENT_TIMESTAMP\n"
    ");\n"
    "INSERT INTO sample_data (title) VALUES ('Welcome to Halvern DB Studio');";

constexpr const char* kDemoUsersScript =
    "CREATE TABLE IF NOT EXISTS demo_users (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  username TEXT NOT NULL,\n"
    "  email TEXT NOT NULL,\n"
    "  tier TEXT DEFAULT 'PRO',\n"
    "  created_at DATETIME DEFAULT CURRENT_TIMESTAMP\n"
    ");\n"
    "INSERT INTO demo_users (username, email, tier) VALUES\n"
    "  ('ada_founder', 'ada@halvern.dev', 'ENTERPRISE'),\n"
    "  ('linus_dev', 'linus@halvern.dev', 'HALVERN'),\n"
    "  ('grace_analyst', 'grace@halvern.dev', 'PRO');";

// Any entry that stat succeeds on counts, directories included, so an existing path is never
// opened for writing.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Creates the database at `path` and seeds it; a failing seed script is ignored.
Result<void> create_seeded(const std::string& path, const char* script) {
  auto db = engine::open_connection(path, engine::kReadWriteFlags);
  if (!db) return fail(db.error());
  (void)engine::run_batch(*db, script);
  return {};
}

bool has_database_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A dot at position 0, as in ".db", is not treated as an extension. The comparison is
  // case-sensitive, so "Sales.DB" does not match.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  return ext == "db" || ext == "sqlite" || ext == "sqlite3";
}

// The first database-looking entry of the working directory, in the order the system lists them.
std::optional<std::string> find_database_in_working_directory() {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("."), &::closedir);
  if (!dir) return std::nullopt;
  // The entry type is not checked, so a directory such as data.sqlite3 can be returned. When
  // several entries match, the first one readdir lists wins.
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (has_database_extension(name)) return "./" + std::string(name);
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> resolve_database(const std::optional<std::string>& path) {
  if (path) {
    if (exists(*path)) return *path;
    if (auto created = create_seeded(*path, kSampleDataScript); !created) {
      // The path goes through repair_utf8 before it is put into the message.
      return fail("Cannot create database at " + text::repair_utf8(*path) + ": " + created.error());
    }
    return *path;
  }
  // A scan result carries a "./" prefix, so once workspace.db exists a later call returns
  // "./workspace.db" rather than the bare name.
  if (auto found = find_database_in_working_directory()) return *found;
  const std::string fallback = kDefaultDatabase;
  if (exists(fallback)) return fallback;
  if (auto created = create_seeded(fallback, kDemoUsersScript); !created) {
    return fail("Cannot create default DB: " + created.error());
  }
  return fallback;
}

}  // namespace halvern::cli
