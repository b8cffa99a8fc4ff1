/*
 * Exercises the catalogue against small databases built in a temporary directory: listing order
 * and filtering, row and column counts, full-text shadow tables, failures from a missing file, a
 * non-database file and a broken view, and the column details describe_table reports.
 */
#include "engine/catalogue.h"

#include <gtest/gtest.h>

#include "engine/json_writer.h"
#include "engine/test_support.h"

namespace halvern::engine {
namespace {

TEST(ListTables, OrdersByNameAndHidesInternalTables) {
  testing::TempDir dir;
  const std::string db = dir.path("c.db");
  // The index is dropped by the type filter and sqlite_sequence, created by AUTOINCREMENT, by the
  // name filter; the name with an inner quote and brackets checks that both counts quote it
  // correctly.
  testing::make_db(
      db,
      "CREATE TABLE b (x, y);"
      "CREATE TABLE A (id INTEGER PRIMARY KEY AUTOINCREMENT);"
      "INSERT INTO A DEFAULT VALUES; INSERT INTO A DEFAULT VALUES;"
      "CREATE VIEW a_view AS SELECT id FROM A;"
      "CREATE TABLE sqlite1 (z); CREATE TABLE sqlite (z); CREATE TABLE SQLiteData (z);"
      "CREATE INDEX bx ON b (x);"
      "CREATE TABLE \"we\"\"ird [näme]\" (q); INSERT INTO \"we\"\"ird [näme]\" VALUES (1);");
  auto tables = list_tables(db);
  ASSERT_TRUE(tables) << tables.error();
  std::string summary;
  for (const auto& t : *tables) {
    summary += t.name + ":" + t.kind + ":" + std::to_string(t.row_count) + ":" +
               std::to_string(t.column_count) + " ";
  }
  // Byte order puts 'A' (0x41) before 'a_view'; the view counts A's two rows; sqlite1 and
  // SQLiteData match the LIKE pattern, but sqlite is too short to.
  EXPECT_EQ(summary,
            "A:table:2:1 a_view:view:2:1 b:table:0:2 sqlite:table:0:1 we\"ird [näme]:table:1:1 ");
  // The stored sql is the statement as written, without the trailing semicolon.
  EXPECT_EQ(tables->front().sql, "CREATE TABLE A (id INTEGER PRIMARY KEY AUTOINCREMENT)");
}

TEST(ListTables, FullTextTablesAreListedWithTheirShadowTables) {
  testing::TempDir dir;
  const std::string db = dir.path("fts.db");
  testing::make_db(db,
                   "CREATE VIRTUAL TABLE docs USING fts5(title, body);"
                   "INSERT INTO docs VALUES ('a', 'b');");
  auto tables = list_tables(db);
  ASSERT_TRUE(tables) << tables.error();
  std::string names;
  for (const auto& t : *tables) names += t.name + "/" + t.kind + " ";
  // The virtual table is listed as a table, followed by its five shadow tables, whose names do not
  // start with sqlite_.
  EXPECT_EQ(names,
            "docs/table docs_config/table docs_content/table docs_data/table docs_docsize/table "
            "docs_idx/table ");
  EXPECT_EQ(tables->front().row_count, 1);
}

TEST(ListTables, BrokenViewFailsTheWholeListing) {
  testing::TempDir dir;
  const std::string db = dir.path("broken.db");
  testing::make_db(db,
                   "CREATE TABLE gone (x); CREATE VIEW v AS SELECT x FROM gone; DROP TABLE gone;");
  auto tables = list_tables(db);
  ASSERT_FALSE(tables);
  EXPECT_EQ(tables.error(), "Col stmt error: no such table: main.gone");
}

TEST(ListTables, ErrorsForMissingFileAndNonDatabase) {
  testing::TempDir dir;
  auto missing = list_tables(dir.path("nope.db"));
  ASSERT_FALSE(missing);
  // The cannot-open error gets the path appended after the library's message.
  EXPECT_EQ(missing.error(), "Failed to open readonly database: unable to open database file: " +
                                 dir.path("nope.db"));
  testing::write_file(dir.path("text.db"), std::string(200, 't'));
  auto text = list_tables(dir.path("text.db"));
  ASSERT_FALSE(text);
  // Opening a file of 200 text bytes succeeds; the failure shows up only when the listing is
  // prepared.
  EXPECT_EQ(text.error(), "Query preparation error: file is not a database");
  testing::make_db(dir.path("empty.db"), "");
  EXPECT_EQ(list_tables(dir.path("empty.db")).value().size(), 0u);
}

TEST(DescribeTable, ReportsDeclaredTypesDefaultsAndKeys) {
  testing::TempDir dir;
  const std::string db = dir.path("d.db");
  testing::make_db(db,
                   "CREATE TABLE p (id INTEGER PRIMARY KEY, price REAL NOT NULL DEFAULT 0, "
                   "label TEXT DEFAULT 'n/a', untyped);"
                   "CREATE TABLE pair (a, b, PRIMARY KEY (a, b));"
                   "CREATE TABLE \"q\"\"t\" (x);");
  auto columns = describe_table(db, "P");  // names match without regard to ASCII case
  ASSERT_TRUE(columns) << columns.error();
  // Defaults appear as their source text, so the quotes of 'n/a' stay, and a column without a
  // declared type has an empty data_type.
  EXPECT_EQ(
      to_json(*columns, JsonLayout::kCompact),
      R"js([{"cid":0,"name":"id","data_type":"INTEGER","not_null":false,"default_value":null,"is_primary_key":true},)js"
      R"js({"cid":1,"name":"price","data_type":"REAL","not_null":true,"default_value":"0","is_primary_key":false},)js"
      R"js({"cid":2,"name":"label","data_type":"TEXT","not_null":false,"default_value":"'n/a'","is_primary_key":false},)js"
      R"js({"cid":3,"name":"untyped","data_type":"","not_null":false,"default_value":null,"is_primary_key":false}])js");
  auto pair = describe_table(db, "pair");
  ASSERT_TRUE(pair);
  EXPECT_TRUE(pair->at(0).is_primary_key && pair->at(1).is_primary_key);
  EXPECT_EQ(describe_table(db, "q\"t").value().size(), 1u);
  EXPECT_TRUE(describe_table(db, "").value().empty());
  EXPECT_TRUE(describe_table(db, "nope").value().empty());
}

}  // namespace
}  // namespace halvern::engine
