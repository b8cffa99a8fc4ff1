// Owned SQLite connections and statements, the two openers and the batch runner.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"

namespace halvern::engine {

// A prepared statement, finalised when the owner goes away. Must not outlive its connection.
class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept {
    if (this != &other) {
      sqlite3_finalize(stmt_);
      stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  sqlite3_stmt* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// An open connection, closed when the owner goes away. Statements prepared on it must be
// destroyed first; a connection is used by one thread only.
class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Connection& operator=(Connection&& other) noexcept {
    if (this != &other) {
      sqlite3_close_v2(db_);
      db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { sqlite3_close_v2(db_); }

  sqlite3* get() const { return db_; }

  // The library's message for the last failure on this connection, as valid UTF-8.
  std::string error_message() const;

  // Prepares the statement at the front of `sql`. On success `tail`, when given, receives the
  // text after that statement. An empty or comment-only text gives an empty Statement. Fails
  // with the library's message.
  Result<Statement> prepare(std::string_view sql, std::string_view* tail = nullptr) const;

 private:
  sqlite3* db_ = nullptr;
};

// How long a statement retries against a lock held by another connection.
inline constexpr int kBusyTimeoutMs = 5000;

// Flag sets of the two openers and of the workspace creator.
inline constexpr int kReadOnlyFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
inline constexpr int kReadWriteFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

// Opens `path` with `flags`, switches on extended result codes and sets a 5000 ms busy timeout.
// Fails with the library's message (plus ": " and the path when the file cannot be opened),
// without any prefix.
Result<Connection> open_connection(const std::string& path, int flags);

// Opens `path` for reading only; never creates a file. Errors carry
// "Failed to open readonly database: ".
Result<Connection> open_read_only(const std::string& path);

// Opens `path` for reading and writing, creating it when missing, and applies the connection
// pragmas (WAL journal, NORMAL sync, in-memory temp store, 32 MB cache; failures ignored).
// Errors carry no prefix: the caller names the step.
Result<Connection> open_read_write(const std::string& path);

// Runs `sql` statement by statement: each is prepared from the front of the remaining text,
// stepped once and finalised. Stops at the first failure and returns the library's message;
// earlier statements keep their effect.
Result<void> run_batch(const Connection& db, std::string_view sql);

// `name` between double quotes with every inner double quote doubled.
std::string quote_identifier(std::string_view name);

// The detail for a statement that expects parameters (the engine never binds any).
std::string parameter_count_detail(int expected);

// The operating system's description of `err` followed by " (os error <err>)".
std::string os_error_text(int err);

// Microseconds elapsed since `start` on the monotonic clock, as milliseconds.
double elapsed_ms_since(std::int64_t start_us);
std::int64_t monotonic_us();

}  // namespace halvern::engine
