/*
 * Tests export_table end to end against a database built in a temporary directory. It covers the
 * exact CSV text, replacing an existing file, views and empty tables, and the JSON and NDJSON
 * layouts. It also covers errors that must leave files as they were, the refusal to write onto the
 * database or its write-ahead log, and parsing of format names.
 */
#include "engine/export.h"

#include <gtest/gtest.h>

#include "engine/test_support.h"

namespace halvern::engine {
namespace {

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // cells has one untyped column, so each value keeps its own storage class: text that needs
    // quoting, NULL, empty text, integral and fractional reals, integers, literals that overflow
    // to infinity, a blob and a cast text.
    testing::make_db(
        db_,
        "CREATE TABLE people (id INTEGER, name TEXT);"
        "INSERT INTO people VALUES (1, 'Ann'), (2, NULL);"
        "CREATE TABLE cells (v);"
        "INSERT INTO cells VALUES ('a,b'), ('say \"hi\"'), ('two\nlines'), ('cr\rhere'),"
        "  (' spaced words '), (NULL), (''), (3.0), (2.5), (-7), (1e21), (1e-7), (-0.0),"
        "  (9e999), (-9e999), (zeroblob(16)), (CAST(x'66C3' AS TEXT));"
        "CREATE TABLE empty (a, b);"
        "CREATE VIEW named AS SELECT name AS who FROM people;");
  }
  testing::TempDir dir_;
  // Declared after dir_ because members are initialised in declaration order, and this path needs
  // the temporary directory to exist already.
  std::string db_ = dir_.path("e.db");
};

TEST_F(ExportTest, WritesMinimallyQuotedCsv) {
  const std::string out = dir_.path("cells.csv");
  auto s = export_table(db_, "cells", out);
  ASSERT_TRUE(s) << s.error();
  // Quoting is triggered by commas, quotes (which are doubled), LF and CR; leading and trailing
  // spaces stay unquoted. Reals take the positional form: 3.0 as 3, 1e21 in full, -0.0 as -0 and
  // the overflowed values as inf and -inf.
  const std::string want =
      "v\n\"a,b\"\n\"say \"\"hi\"\"\"\n\"two\nlines\"\n\"cr\rhere\"\n spaced words "
      "\n\"\"\n\"\"\n3\n2.5\n"
      "-7\n1000000000000000000000\n0.0000001\n-0\ninf\n-inf\n<BLOB 16B>\nf\xEF\xBF\xBD\n";
  EXPECT_EQ(testing::read_file(out), want);
  EXPECT_EQ(s->rows, 17u);
  EXPECT_EQ(s->size_bytes, want.size());
  EXPECT_EQ(s->table, "cells");
  EXPECT_EQ(s->file, out);
}

TEST_F(ExportTest, SizeMatchesFileAndExistingFileIsReplaced) {
  const std::string out = dir_.path("people.csv");
  testing::write_file(out, std::string(1000, 'z'));
  auto s = export_table(db_, "people", out);
  ASSERT_TRUE(s) << s.error();
  // The 1000-byte file now holds only the 17 bytes of the export (8 + 6 + 3), so the output was
  // truncated rather than written over in place.
  EXPECT_EQ(testing::read_file(out), "id,name\n1,Ann\n2,\n");
  EXPECT_EQ(s->size_bytes, 17u);

  auto view = export_table(db_, "named", dir_.path("view.csv"));
  ASSERT_TRUE(view);
  EXPECT_EQ(testing::read_file(dir_.path("view.csv")), "who\nAnn\n\"\"\n");

  auto empty = export_table(db_, "empty", dir_.path("empty.csv"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->rows, 0u);
  EXPECT_EQ(testing::read_file(dir_.path("empty.csv")), "a,b\n");
}

TEST_F(ExportTest, JsonAndNdjsonUseQueryCellValues) {
  ASSERT_TRUE(export_table(db_, "people", dir_.path("p.json"), ExportFormat::kJson));
  EXPECT_EQ(testing::read_file(dir_.path("p.json")),
            "[\n{\"id\":1,\"name\":\"Ann\"},\n{\"id\":2,\"name\":null}\n]\n");
  ASSERT_TRUE(export_table(db_, "people", dir_.path("p.ndjson"), ExportFormat::kNdjson));
  EXPECT_EQ(testing::read_file(dir_.path("p.ndjson")),
            "{\"id\":1,\"name\":\"Ann\"}\n{\"id\":2,\"name\":null}\n");
  ASSERT_TRUE(export_table(db_, "empty", dir_.path("e.json"), ExportFormat::kJson));
  EXPECT_EQ(testing::read_file(dir_.path("e.json")), "[]\n");
  auto cells = export_table(db_, "cells", dir_.path("c.ndjson"), ExportFormat::kNdjson);
  ASSERT_TRUE(cells);
  const std::string text = testing::read_file(dir_.path("c.ndjson"));
  // Unlike the CSV, NDJSON keeps the fraction of 3.0 and writes 1e21 in exponent form.
  EXPECT_NE(text.find("{\"v\":3.0}\n{\"v\":2.5}\n{\"v\":-7}\n{\"v\":1e21}\n"), std::string::npos);
  EXPECT_NE(text.find("{\"v\":null}\n{\"v\":null}\n{\"v\":\"<BLOB 16 bytes>\"}\n"),
            std::string::npos);
}

TEST_F(ExportTest, FailuresLeaveExistingFilesAlone) {
  const std::string out = dir_.path("keep.csv");
  testing::write_file(out, "precious");
  auto missing = export_table(db_, "nope", out);
  ASSERT_FALSE(missing);
  // The missing table is reported when the statement is prepared, before the output is opened, so
  // the old file keeps its text.
  EXPECT_EQ(missing.error(), "Prepare error: no such table: nope");
  EXPECT_EQ(testing::read_file(out), "precious");

  const std::string before = testing::read_file(db_);
  auto onto_db = export_table(db_, "people", db_);
  ASSERT_FALSE(onto_db);
  EXPECT_EQ(onto_db.error(),
            "Cannot create output file: the output path names the database file or one of its "
            "journal files");
  EXPECT_EQ(testing::read_file(db_), before);
  // The same file reached another way: a URI for the database, a hard link for the output.
  ASSERT_EQ(::link(db_.c_str(), dir_.path("alias.db").c_str()), 0);
  // Neither path string matches the other, yet the export must still fail and leave the database
  // bytes unchanged.
  EXPECT_FALSE(export_table("file:" + db_, "people", dir_.path("alias.db")));
  EXPECT_EQ(testing::read_file(db_), before);

  auto no_dir = export_table(db_, "people", dir_.path("no/such/dir.csv"));
  ASSERT_FALSE(no_dir);
  // Missing parent directories are not created; the error carries the system's text and its error
  // number.
  EXPECT_EQ(no_dir.error(), "Cannot create output file: No such file or directory (os error 2)");
}

TEST(ExportGuard, RefusesTheWriteAheadLogOfTheDatabase) {
  testing::TempDir dir;
  const std::string db = dir.path("w.db");
  testing::make_db(db, "PRAGMA journal_mode = WAL; CREATE TABLE a (x);");
  sqlite3* writer = nullptr;  // keeps committed rows in the log, not yet in the main file
  ASSERT_EQ(sqlite3_open(db.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "PRAGMA wal_autocheckpoint = 0; INSERT INTO a VALUES (1);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The writer is still open here, so the -wal file holds the committed row.
  auto r = export_table(db, "a", db + "-wal");
  // Closed before the assertions, which can return early, so the connection is not leaked when one
  // fails.
  sqlite3_close(writer);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Cannot create output file: ", 0), 0u);
  // Reading back one row after the writer closed shows that the refused export left the log
  // intact.
  EXPECT_EQ(export_table(db, "a", dir.path("a.csv")).value().rows, 1u);
}

TEST(ExportFormatName, AcceptsKnownFormatsInAnyCase) {
  EXPECT_EQ(parse_export_format("csv").value(), ExportFormat::kCsv);
  EXPECT_EQ(parse_export_format("JSON").value(), ExportFormat::kJson);
  EXPECT_EQ(parse_export_format("NdJson").value(), ExportFormat::kNdjson);
  auto bad = parse_export_format("xml");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Unsupported export format 'xml' (accepted formats: csv, json, ndjson)");
}

}  // namespace
}  // namespace halvern::engine
