/*
 * Checks parse_command_line through a helper that prepends an installed-looking executable path
 * and captures both output streams. The tests cover defaults and the forms a port can take, and
 * subcommand arguments kept exactly as typed. They also check that usage errors exit with 2 and
 * write only to the error stream, and that help and version requests exit with 0 and write to the
 * output stream.
 */
#include "main/cli.h"

#include <gtest/gtest.h>

#include <sstream>

namespace halvern::cli {
namespace {

struct Parsed {
  ParseOutcome outcome;
  std::string out, err;
};

Parsed parse(std::vector<std::string> args) {
  // The file name of this path is what usage lines show, so error text is expected to contain
  // "halvern-db".
  args.insert(args.begin(), "/usr/local/bin/halvern-db");
  std::ostringstream out, err;
  Parsed p{parse_command_line(args, out, err), "", ""};
  p.out = out.str();
  p.err = err.str();
  return p;
}

TEST(CommandLine, TopLevelDefaultsAndPort) {
  auto p = parse({});
  ASSERT_TRUE(p.outcome.cli);
  EXPECT_FALSE(p.outcome.cli->command);
  EXPECT_FALSE(p.outcome.cli->database);
  EXPECT_EQ(p.outcome.cli->port, 4040);
  // A separate value, the "=value" form and the attached short form all parse to the same port.
  for (const auto& args : {std::vector<std::string>{"-p", "8080"}, {"--port=8080"}, {"-p8080"}}) {
    EXPECT_EQ(parse(args).outcome.cli->port, 8080);
  }
  EXPECT_EQ(parse({"-d", "x.db"}).outcome.cli->database, "x.db");
}

TEST(CommandLine, SubcommandsCarryTheirOwnArguments) {
  auto ui = parse({"-p", "5000", "ui"});
  // The top-level -p before "ui" does not reach the subcommand, whose port stays at its default.
  EXPECT_EQ(std::get<Ui>(*ui.outcome.cli->command).port, 4040);
  auto ui2 = parse({"ui", "my.db", "-p", "5000"});
  EXPECT_EQ(std::get<Ui>(*ui2.outcome.cli->command).database, "my.db");
  EXPECT_EQ(std::get<Ui>(*ui2.outcome.cli->command).port, 5000);

  // Values are not trimmed, and "+7" passes the validator with its sign dropped.
  auto q = parse({"query", " my.db ", "SELECT  1", "-l", "+7"});
  const auto& query = std::get<Query>(*q.outcome.cli->command);
  EXPECT_EQ(query.database, " my.db ");
  EXPECT_EQ(query.sql, "SELECT  1");
  EXPECT_EQ(query.limit, 7u);
  EXPECT_EQ(std::get<Query>(*parse({"query", "d", "s"}).outcome.cli->command).limit, 50u);
  // 0 is accepted at parse time; raising it to one row happens in run_query.
  EXPECT_EQ(std::get<Query>(*parse({"query", "d", "s", "--limit=0"}).outcome.cli->command).limit,
            0u);

  auto e = parse({"export", "-f", "json", "db", "t"});
  const auto& exp = std::get<Export>(*e.outcome.cli->command);
  EXPECT_EQ(exp.format, "json");
  EXPECT_FALSE(exp.output);
  EXPECT_EQ(
      std::get<Export>(*parse({"export", "db", "t", "-o", "o.csv"}).outcome.cli->command).output,
      "o.csv");
  EXPECT_EQ(std::get<Schema>(*parse({"schema", "db", ""}).outcome.cli->command).table, "");
  EXPECT_EQ(std::get<Mcp>(*parse({"mcp", "db"}).outcome.cli->command).database, "db");
}

TEST(CommandLine, UsageErrorsExitWithTwoOnStandardError) {
  // Covers out-of-range and non-numeric numbers, missing and extra positionals, an unknown
  // subcommand and option, a top-level option placed after a subcommand, and an unknown help
  // topic.
  const std::vector<std::vector<std::string>> bad = {
      {"-p", "70000"},
      {"-p", "abc"},
      {"-p", "-1"},
      {"query", "my.db"},
      {"query", "my.db", "SELECT 1", "-l", "-5"},
      {"query", "d", "s", "-l", "1x"},
      {"query", "d", "s", "-l", "99999999999999999999"},
      {"tables"},
      {"mcp"},
      {"tables", "a", "b"},
      {"frobnicate"},
      {"ui", "-d", "x"},
      {"--bogus"},
      {"help", "nope"}};
  for (const auto& args : bad) {
    auto p = parse(args);
    EXPECT_FALSE(p.outcome.cli) << args[0];
    EXPECT_EQ(p.outcome.exit_status, 2) << args[0];
    EXPECT_TRUE(p.out.empty()) << args[0];
    EXPECT_NE(p.err.find("halvern-db"), std::string::npos) << p.err;  // usage names the file
  }
}

TEST(CommandLine, HelpAndVersionExitWithZero) {
  auto v = parse({"--version"});
  EXPECT_EQ(v.outcome.exit_status, 0);
  EXPECT_EQ(v.out, "halvern-db 1.0.0\n");
  EXPECT_EQ(parse({"-V"}).out, "halvern-db 1.0.0\n");

  auto h = parse({"-h"});
  EXPECT_EQ(h.outcome.exit_status, 0);
  EXPECT_FALSE(h.outcome.cli);
  for (const char* text : {"Default Web HUD port [default: 4040]", "query", "mcp", "Claude Code"}) {
    EXPECT_NE(h.out.find(text), std::string::npos) << text;
  }
  // Only the long "--help" spelling selects the description that mentions the exporter.
  EXPECT_NE(parse({"--help"}).out.find("streaming CSV/JSON exporter"), std::string::npos);
  auto sub = parse({"help", "export"});
  EXPECT_EQ(sub.outcome.exit_status, 0);
  // The program name precedes the subcommand because the help walk passes the top app's name as
  // the parent.
  EXPECT_NE(sub.out.find("Usage: halvern-db export"), std::string::npos) << sub.out;
  EXPECT_NE(sub.out.find("Output format (csv or json) [default: csv]"), std::string::npos);
  EXPECT_EQ(parse({"query", "--help"}).outcome.exit_status, 0);
}

}  // namespace
}  // namespace halvern::cli
