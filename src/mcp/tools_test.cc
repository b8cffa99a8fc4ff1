/*
 * Tests the tool layer against a temporary database holding one table of 150 rows. The tests cover
 * the guard's prefix rules, how the `limit` argument is read, the exact text each tool returns for
 * success, refusal, engine errors and unknown names, and the report for a missing database file.
 * Tool results are read through `text_of`, which also asserts that they have the single-content
 * shape.
 */
#include "mcp/tools.h"

#include <gtest/gtest.h>

#include "engine/test_support.h"

namespace halvern::mcp {
namespace {

using nlohmann::json;

std::string text_of(const json& result) {
  // Confirms that the result has only the "content" key before it takes the text of the first
  // item.
  EXPECT_EQ(result.size(), 1u);  // "content" and nothing else
  return result.at("content").at(0).at("text").get<std::string>();
}

class ToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recursive CTE inserts v1 to v150 with ids 1 to 150. Having more rows than the default
    // limit of 100 lets the tests see the default take effect.
    testing::make_db(db_,
                     "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150)"
                     "INSERT INTO t (v) SELECT 'v' || i FROM n;");
  }
  std::size_t rows_returned(const json& arguments) {
    // The tool text is itself JSON; `total_rows` holds the number of rows the query returned.
    const json r = json::parse(text_of(call_mcp_tool("read_query", arguments, db_)));
    return r.at("total_rows").get<std::size_t>();
  }
  testing::TempDir dir_;
  std::string db_ = dir_.path("m.db");
};

TEST(Guard, AdmitsOnlySelectAndPragmaPrefixes) {
  const struct {
    const char* sql;
    bool admitted;
  } cases[] = {
      {"  select * from t", true},
      {"PRAGMA table_info(t)", true},
      {"SELECTION", true},
      {"\u3000\tSeLeCt 1", true},
      {"WITH x AS (SELECT 1) SELECT * FROM x", false},
      {"EXPLAIN SELECT 1", false},
      {"DELETE FROM t", false},
      {"-- c\nSELECT 1", false},
      {"", false},
      {"VALUES (1)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(passes_read_only_guard(c.sql), c.admitted) << c.sql;
}

// With 150 rows: no limit gives 100 and 5 gives 5. A limit of 0 still returns 1 row through the
// engine. Negative, fractional, float-typed, string, null and array limits all fall back to 100. A
// limit of 1000 is capped by the 150 rows that exist.
TEST_F(ToolsTest, ReadQueryLimitRules) {
  EXPECT_EQ(rows_returned({{"sql", "SELECT * FROM t"}}), 100u);
  EXPECT_EQ(rows_returned({{"sql", "SELECT * FROM t"}, {"limit", 5}}), 5u);
  EXPECT_EQ(rows_returned({{"sql", "SELECT * FROM t"}, {"limit", 0}}), 1u);
  for (const json& bad :
       {json(-1), json(2.5), json(5.0), json("10"), json(nullptr), json::array()}) {
    EXPECT_EQ(rows_returned({{"sql", "SELECT * FROM t"}, {"limit", bad}}), 100u) << bad.dump();
  }
  EXPECT_EQ(rows_returned({{"sql", "SELECT * FROM t"}, {"limit", 1000}}), 150u);
}

TEST_F(ToolsTest, TextsForEveryOutcome) {
  const std::string refusal =
      "Error: Only read-only queries (SELECT / PRAGMA) are permitted via MCP bridge";
  const struct {
    const char* tool;
    json arguments;
    std::string want_prefix;
  } cases[] = {
      {"read_query", {{"sql", "DELETE FROM t"}}, refusal},
      {"read_query", json::object(), refusal},
      {"read_query", json::array({"SELECT 1"}), refusal},  // non-object arguments count as missing
      {"read_query", {{"sql", "SELECTION"}}, "Query Error: SQL syntax/prepare error: "},
      {"read_query",
       {{"sql", "PRAGMA user_version = 5"}},
       "Query Error: Fetch error: attempt to write a readonly database"},
      {"read_query",
       {{"sql", "SELECT id FROM t LIMIT 1"}},
       "{\n  \"columns\": [\n    \"id\"\n  ],\n  \"rows\": [\n    [\n      1\n    ]\n  ],"},
      {"describe_table", json::object(), "[]"},
      {"describe_table", {{"table", 42}}, "[]"},
      {"describe_table", {{"table", "t"}}, "[\n  {\n    \"cid\": 0,\n    \"name\": \"id\","},
      {"list_tables", json("ignored"),
       "[\n  {\n    \"name\": \"t\",\n    \"kind\": \"table\",\n    \"row_count\": 150,"},
      {"drop_table", json::object(), "Unknown tool: drop_table"},
      {"List_Tables", json::object(), "Unknown tool: List_Tables"},
      {"", json::object(), "Unknown tool: "},
  };
  for (const auto& c : cases) {
    const std::string text = text_of(call_mcp_tool(c.tool, c.arguments, db_));
    EXPECT_EQ(text.substr(0, c.want_prefix.size()), c.want_prefix)
        << c.tool << " " << c.arguments.dump();
  }
  // Full equality rather than a prefix check, confirming that nothing follows "Unknown tool: " for
  // an empty name.
  EXPECT_EQ(text_of(call_mcp_tool("", json::object(), db_)), "Unknown tool: ");
}

// All three tools report the same open failure under their own prefixes.
TEST_F(ToolsTest, MissingDatabaseIsReportedAndNeverCreated) {
  const std::string missing = dir_.path("missing.db");
  const std::string open_error =
      "Failed to open readonly database: unable to open database file: " + missing;
  EXPECT_EQ(text_of(call_mcp_tool("list_tables", json::object(), missing)), "Error: " + open_error);
  EXPECT_EQ(text_of(call_mcp_tool("describe_table", {{"table", "t"}}, missing)),
            "Error: " + open_error);
  EXPECT_EQ(text_of(call_mcp_tool("read_query", {{"sql", "SELECT 1"}}, missing)),
            "Query Error: " + open_error);
  // The open is read-only, so a failed call does not create the database file.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
}  // namespace halvern::mcp
