/*
 * Runs a parsed command line and formats failure text for the terminal. dispatch sends a missing
 * subcommand to the HUD launcher with the top-level database and port. Otherwise it visits the
 * subcommand variant, calling one engine function per command and printing the result to stdout.
 * Each engine failure is wrapped with a prefix naming the step that failed. quote_error and
 * report_failure render such text as one escaped, quoted "Error:" line on stderr.
 */
#include "main/dispatch.h"

#include <fmt/format.h>

#include <cstdio>

#include "common/text.h"
#include "engine/catalogue.h"
#include "engine/export.h"
#include "engine/header.h"
#include "engine/query.h"
#include "main/reports.h"
#include "main/terminal_style.h"
#include "main/workspace.h"
#include "mcp/server.h"

namespace halvern::cli {
namespace {

// Characters that are not shown as themselves in an error line: separators other than the
// space, format characters, private-use characters and non-characters.
bool is_non_printable(char32_t cp) {
  // For example, 0x1B and 0x85 are caught by the first test; the plain space is exempt from the
  // Unicode-space test so it prints as itself.
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
  if (cp != 0x20 && text::is_unicode_space(cp)) return true;
  switch (cp) {
    case 0x00AD:
    case 0x061C:
    case 0x06DD:
    case 0x070F:
    case 0x180E:
    case 0xFEFF:
    case 0x110BD:
    case 0xE0001: return true;
    default: break;
  }
  // (cp & 0xFFFE) == 0xFFFE matches any code point whose low 16 bits are FFFE or FFFF, e.g.
  // 0x1FFFE and 0x1FFFF; cp >= 0xF0000 takes everything from there up.
  return (cp >= 0x0600 && cp <= 0x0605) || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) ||
         (cp >= 0xFFF9 && cp <= 0xFFFB) || (cp >= 0xE000 && cp <= 0xF8FF) ||
         (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE ||
         (cp >= 0xE0020 && cp <= 0xE007F) || cp >= 0xF0000;
}

Result<void> run_tables(const Tables& args, bool colour) {
  // The header is inspected and printed first, so a file that fails there never reaches the table
  // listing.
  auto header = engine::inspect_header(args.database);
  if (!header) return fail("Header inspect failed: " + header.error());
  print_database_summary(stdout, *header, colour);
  auto tables = engine::list_tables(args.database);
  if (!tables) return fail("Failed to list tables: " + tables.error());
  print_table_list(stdout, *tables, colour);
  return {};
}

Result<void> run_export(const Export& args, bool colour) {
  auto format = engine::parse_export_format(args.format);
  if (!format) return fail("Export failed: " + format.error());
  // Without -o the file name is the table name followed by the format's extension; the format is
  // checked before any export starts.
  const std::string output =
      args.output ? *args.output : args.table + std::string(engine::export_extension(*format));
  auto summary = engine::export_table(args.database, args.table, output, *format);
  if (!summary) return fail("Export failed: " + summary.error());
  print_export_summary(stdout, *summary, colour);
  return {};
}

Result<void> run_hud(const std::optional<std::string>& database, std::uint16_t port) {
  auto path = resolve_database(database);
  if (!path) return fail(path.error());
  return fail(fmt::format("The Web HUD is not available in this build (database {}, port {})",
                          *path, port));
}

}  // namespace

Result<void> dispatch(const Cli& cli) {
  if (!cli.command) return run_hud(cli.database, cli.port);
  // Colour is decided once and passed to every printer.
  const bool colour = colour_enabled();
  return std::visit(
      [&](const auto& args) -> Result<void> {
        using T = std::decay_t<decltype(args)>;
        // if constexpr picks one branch per alternative at compile time; the final else handles
        // Mcp, the one alternative left.
        if constexpr (std::is_same_v<T, Ui>) {
          return run_hud(args.database, args.port);
        } else if constexpr (std::is_same_v<T, Query>) {
          auto result = engine::run_query(args.database, args.sql, args.limit);
          if (!result) return fail("Query failed: " + result.error());
          print_query_result(stdout, *result, colour);
          return {};
        } else if constexpr (std::is_same_v<T, Tables>) {
          return run_tables(args, colour);
        } else if constexpr (std::is_same_v<T, Schema>) {
          auto columns = engine::describe_table(args.database, args.table);
          if (!columns) return fail("Failed to describe table: " + columns.error());
          print_schema(stdout, args.table, *columns, colour);
          return {};
        } else if constexpr (std::is_same_v<T, Export>) {
          return run_export(args, colour);
        } else {
          return mcp::run_mcp_server(args.database);
        }
      },
      *cli.command);
}

std::string quote_error(std::string_view raw) {
  std::string out = "\"";
  for (std::size_t i = 0; i < raw.size();) {
    const std::size_t start = i;
    // decode_utf8 advances `i` past one code point, while `start` keeps its first byte so
    // printable characters are copied as their original bytes. Each `continue` restarts the loop
    // with `i` already advanced.
    const char32_t cp = text::decode_utf8(raw, i);
    switch (cp) {
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (is_non_printable(cp)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
    } else if (cp == 0xFFFD) {
      out += "\xEF\xBF\xBD";  // also stands in for an ill-formed sequence
    } else {
      out.append(raw.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

int report_failure(std::string_view text) {
  // stdout is flushed first so anything already printed appears before the error line when both
  // streams share a terminal; the line then goes out in one fwrite.
  std::fflush(stdout);
  const std::string line = "Error: " + quote_error(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  // Always 1, unlike the 2 that parse_command_line gives for usage errors.
  return 1;
}

}  // namespace halvern::cli
