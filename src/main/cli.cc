/*
 * Builds the CLI11 parser for the program's top-level options and its seven subcommands, then
 * turns an argument vector into a Cli value or an exit status. Subcommands bind their options into
 * local variables. Only after a successful parse is the struct of the subcommand that ran copied
 * into `cli.command`. Help and version requests, usage errors and the hand-written `help
 * SUBCOMMAND` lookup all leave through the parser's exit path, so callers get either a Cli or a
 * status of 0 or 2.
 */
#include "main/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <ostream>

namespace halvern::cli {
namespace {

constexpr const char* kTagline = "Sub-millisecond native SQLite database explorer";
constexpr const char* kLongDescription =
    "Halvern DB Studio: a sub-millisecond native SQLite database explorer with a loopback Web "
    "HUD, a streaming CSV/JSON exporter and a Model Context Protocol (MCP) server for AI "
    "assistants.";
constexpr const char* kDatabaseHelp = "Path to SQLite database file";

// Accepts decimal digits with an optional leading '+', no larger than `max`; drops the '+' so
// the library's own conversion sees plain digits.
CLI::Validator decimal_at_most(std::uint64_t max, const std::string& what) {
  // Examples: "+7" passes and is rewritten to "7"; "-1" and "1x" fail the digit scan;
  // "99999999999999999999" fails from_chars as out of range; "70000" exceeds 65535 for a port. The
  // empty description keeps a validator name out of the help text.
  return CLI::Validator(
      [max, what](std::string& value) -> std::string {
        std::string_view digits = value;
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        std::uint64_t parsed = 0;
        const auto [ptr, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
        const bool all_digits =
            !digits.empty() &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!all_digits || ec != std::errc() || ptr != digits.data() + digits.size() ||
            parsed > max) {
          // For instance "invalid port '70000' (expected 0 to 65535)"; the value is quoted as
          // typed, '+' included.
          return "invalid " + what + " '" + value + "' (expected " + "0 to " + std::to_string(max) +
                 ")";
        }
        value = std::string(digits);
        return {};
      },
      "");
}

CLI::Option* add_port(CLI::App& app, std::uint16_t& port, const std::string& help) {
  return app.add_option("-p,--port", port, help)
      ->type_name("PORT")
      ->check(decimal_at_most(65535, "port"))
      ->default_val(kDefaultPort);
}

// The usage line of an app, as its help page prints it.
std::string usage_line(const CLI::App* app) {
  // When no newline follows "Usage:", find returns npos and substr takes the rest of the text.
  const std::string help = app->help();
  const std::size_t at = help.find("Usage:");
  if (at == std::string::npos) return {};
  return help.substr(at, help.find('\n', at) - at);
}

}  // namespace

ParseOutcome parse_command_line(const std::vector<std::string>& args, std::ostream& out,
                                std::ostream& err) {
  // Usage lines show only the file name, e.g. "/usr/local/bin/halvern-db" becomes "halvern-db"; an
  // empty vector falls back to that same name.
  const std::string invoked =
      args.empty() ? std::string("halvern-db") : std::filesystem::path(args[0]).filename().string();
  // Any "--help" anywhere in the arguments, even after a subcommand, selects the long description;
  // "-h" keeps the tagline.
  const bool long_help = std::find(args.begin(), args.end(), "--help") != args.end();

  CLI::App app(long_help ? kLongDescription : kTagline, invoked);
  app.set_version_flag("-V,--version", std::string("halvern-db ") + kVersion, "Print version");
  app.set_help_flag("-h,--help", "Print help");
  // Zero or one subcommand; with none, `cli.command` stays empty.
  app.require_subcommand(0, 1);
  // Errors print as "error: <message>", a blank line, the failing app's usage line and a pointer
  // to --help, so the program's file name appears on the error stream.
  app.failure_message([](const CLI::App* failed, const CLI::Error& e) {
    return std::string("error: ") + e.what() + "\n\n" + usage_line(failed) +
           "\n\nFor more information, try '--help'.\n";
  });

  Cli cli;
  std::string top_database;
  app.add_option("-d,--database", top_database,
                 "Default database file if no subcommand is supplied")
      ->type_name("DATABASE");
  // The top-level port lands in `cli.port`; ui has its own port option, so "-p 5000 ui" leaves the
  // Ui port at 4040.
  add_port(app, cli.port, "Default Web HUD port [default: 4040]");

  Ui ui;
  std::string ui_database;
  auto* ui_cmd =
      app.add_subcommand("ui", "Launch the lightweight Zero-Electron Web HUD on localhost");
  // Optional positional, copied into `ui.database` only when given, so the field otherwise stays
  // nullopt.
  ui_cmd->add_option("DATABASE", ui_database, kDatabaseHelp)->type_name("");
  add_port(*ui_cmd, ui.port, "Web HUD Port [default: 4040]");

  Query query;
  auto* query_cmd =
      app.add_subcommand("query", "Execute an SQL query and format results in the terminal");
  query_cmd->add_option("DATABASE", query.database, kDatabaseHelp)->required()->type_name("");
  query_cmd->add_option("SQL", query.sql, "SQL Query to execute")->required()->type_name("");
  query_cmd->add_option("-l,--limit", query.limit, "Maximum number of rows to display")
      ->type_name("LIMIT")
      ->check(decimal_at_most(std::numeric_limits<std::size_t>::max(), "limit"))
      ->default_val(50);

  Tables tables;
  auto* tables_cmd =
      app.add_subcommand("tables", "List all tables, views, row counts, and column counts");
  tables_cmd->add_option("DATABASE", tables.database, kDatabaseHelp)->required()->type_name("");

  Schema schema;
  auto* schema_cmd =
      app.add_subcommand("schema", "Describe columns, data types, and primary keys of a table");
  schema_cmd->add_option("DATABASE", schema.database, kDatabaseHelp)->required()->type_name("");
  schema_cmd->add_option("TABLE", schema.table, "Table name")->required()->type_name("");

  Export exp;
  std::string export_output;
  auto* export_cmd = app.add_subcommand(
      "export", "Stream export table records to CSV or JSON at ultra-high speed");
  export_cmd->add_option("DATABASE", exp.database, kDatabaseHelp)->required()->type_name("");
  export_cmd->add_option("TABLE", exp.table, "Table name to export")->required()->type_name("");
  export_cmd->add_option("-f,--format", exp.format, "Output format (csv or json) [default: csv]")
      ->type_name("FORMAT")
      ->default_val("csv");
  // Kept so that after parsing, count() tells whether -o was given; without it `exp.output` stays
  // empty and the file name is derived later.
  auto* output_opt =
      export_cmd->add_option("-o,--output", export_output, "Output file path (optional)")
          ->type_name("OUTPUT");

  Mcp mcp;
  auto* mcp_cmd = app.add_subcommand(
      "mcp", "Run Model Context Protocol (MCP) stdio server for Claude Code and Cursor");
  mcp_cmd->add_option("DATABASE", mcp.database, kDatabaseHelp)->required()->type_name("");

  std::vector<std::string> help_topics;
  auto* help_cmd =
      app.add_subcommand("help", "Print this message or the help of the given subcommand");
  help_cmd->add_option("SUBCOMMAND", help_topics, "Subcommand whose help to print")->type_name("");

  // argv points into `args`, which outlives the parse; an empty vector gets a program name so
  // argv[0] always exists.
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  if (argv.empty()) argv.push_back("halvern-db");
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
    // `help a b` walks nested subcommands by name from the top app, while `parents` collects the
    // names above the topic. For example, "help export" gives parents "halvern-db" and the usage
    // line "Usage: halvern-db export".
    if (help_cmd->parsed()) {
      const CLI::App* topic = &app;
      std::string parents;  // the usage line names the subcommand behind its parents
      for (const auto& name : help_topics) {
        const auto found =
            topic->get_subcommands([&](const CLI::App* sub) { return sub->get_name() == name; });
        const CLI::App* next = found.empty() ? nullptr : found.front();
        // An unknown name is thrown as a parse error so it takes the same exit path and status 2
        // as other usage errors.
        if (next == nullptr)
          throw CLI::ExtrasError("unrecognized subcommand '" + name + "'",
                                 CLI::ExitCodes::ExtrasError);
        parents += (parents.empty() ? "" : " ") + topic->get_name();
        topic = next;
      }
      out << topic->help(parents);
      return {std::nullopt, 0};
    }
  } catch (const CLI::ParseError& e) {
    // app.exit writes help and version text to `out` and returns 0 for them; any other status
    // becomes 2.
    const int status = app.exit(e, out, err);
    return {std::nullopt, status == 0 ? 0 : 2};
  }

  // Copied only when given, so `cli.database` otherwise stays nullopt.
  if (app.count("--database")) cli.database = top_database;
  if (ui_cmd->parsed()) {
    if (ui_cmd->count("DATABASE")) ui.database = ui_database;
    cli.command = ui;
  } else if (query_cmd->parsed()) {
    cli.command = query;
  } else if (tables_cmd->parsed()) {
    cli.command = tables;
  } else if (schema_cmd->parsed()) {
    cli.command = schema;
  } else if (export_cmd->parsed()) {
    if (output_opt->count()) exp.output = export_output;
    cli.command = exp;
  } else if (mcp_cmd->parsed()) {
    cli.command = mcp;
  }
  // With no subcommand, `cli.command` stays empty and the top-level database and port decide what
  // runs.
  return {std::move(cli), 0};
}

}  // namespace halvern::cli
