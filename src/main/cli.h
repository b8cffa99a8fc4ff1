// The command line: subcommands, arguments, defaults, help and version, parsed with CLI11.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace halvern::cli {

inline constexpr const char* kVersion = "1.0.0";
inline constexpr std::uint16_t kDefaultPort = 4040;

struct Ui {
  std::optional<std::string> database;
  std::uint16_t port = kDefaultPort;
};
struct Query {
  std::string database;
  std::string sql;
  std::size_t limit = 50;
};
struct Tables {
  std::string database;
};
struct Schema {
  std::string database;
  std::string table;
};
struct Export {
  std::string database;
  std::string table;
  std::string format = "csv";
  std::optional<std::string> output;
};
struct Mcp {
  std::string database;
};

using Subcommand = std::variant<Ui, Query, Tables, Schema, Export, Mcp>;

// The parsed command line. Top-level options apply only when no subcommand is given.
struct Cli {
  std::optional<std::string> database;
  std::uint16_t port = kDefaultPort;
  std::optional<Subcommand> command;
};

// Either a command line to run, or the exit status of a run that ended in the parser (help and
// version: 0, after writing to `out`; usage errors: 2, after writing to `err`).
struct ParseOutcome {
  std::optional<Cli> cli;
  int exit_status = 0;
};

// Parses `args` (args[0] is the executable as invoked; its file name appears in usage lines).
ParseOutcome parse_command_line(const std::vector<std::string>& args, std::ostream& out,
                                std::ostream& err);

}  // namespace halvern::cli
