/*
 * Exercises run_query end to end against a scratch database, checking which of its three routes a
 * text takes: reading prefix, read-only probe or batch. Each test checks the compact JSON of the
 * result, the prefix of each failure message, or the file's journal mode afterwards. The fixture
 * rebuilds table t with v = 1..5 before every test. `journal_mode()` reads the mode through
 * run_query itself, so reading calls are expected to leave "delete" while a batch is expected to
 * leave "wal". The lock tests hold an exclusive transaction on a second raw connection.
 */
#include "engine/query.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/connection.h"
#include "engine/json_writer.h"
#include "engine/test_support.h"

namespace halvern::engine {
namespace {

// Number of user tables in the database at `path`.
std::int64_t list_count(const std::string& path) {
  // Returns -1 when the query fails, so a failure cannot pass for a count of zero; the count
  // covers every sqlite_master entry of type 'table'.
  auto r = run_query(path, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'", 1);
  return r ? std::get<std::int64_t>(r->rows.at(0).at(0)) : -1;
}

class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::make_db(db_,
                     "CREATE TABLE t (id INTEGER PRIMARY KEY, v);"
                     "INSERT INTO t (v) VALUES (1), (2), (3), (4), (5);");
  }
  std::string journal_mode() {
    auto r = run_query(db_, "PRAGMA journal_mode", 1);
    // Gives back the error text in place of the mode, so a failed query shows up in the mismatch
    // message of the expectation.
    return r ? std::get<std::string>(r->rows.at(0).at(0)) : r.error();
  }
  testing::TempDir dir_;
  std::string db_ = dir_.path("q.db");
};

TEST_F(QueryTest, ReadingStatementsReturnRowsAsCompactJson) {
  // Notable cases: limit 0 is raised to 1 and yields one row; 9e999 overflows to infinity and
  // reads as null; "SELECT 1; DROP TABLE t" prepares only its first statement, so the DROP never
  // runs.
  const struct {
    const char* sql;
    std::uint64_t limit;
    const char* json;  // without elapsed_ms
  } cases[] = {
      {"  select 1  ", 50,
       R"js({"columns":["1"],"rows":[[1]],"total_rows":1,"rows_affected":0,"is_select":true)js"},
      {"SELECT v FROM t", 2,
       R"js({"columns":["v"],"rows":[[1],[2]],"total_rows":2,"rows_affected":0,"is_select":true)js"},
      {"SELECT v FROM t", 0,
       R"js({"columns":["v"],"rows":[[1]],"total_rows":1,"rows_affected":0,"is_select":true)js"},
      {"SELECT v FROM t WHERE v > 9", 5,
       R"js({"columns":["v"],"rows":[],"total_rows":0,"rows_affected":0,"is_select":true)js"},
      {"SELECT x'00ff', x'', 1.0, 9e999, CAST(x'C3' AS TEXT), NULL", 5,
       R"js({"columns":["x'00ff'","x''","1.0","9e999","CAST(x'C3' AS TEXT)","NULL"],"rows":[["<BLOB 2 bytes>","<BLOB 0 bytes>",1.0,null,"�",null]],"total_rows":1,"rows_affected":0,"is_select":true)js"},
      {"SELECT 1; DROP TABLE t", 5,
       R"js({"columns":["1"],"rows":[[1]],"total_rows":1,"rows_affected":0,"is_select":true)js"},
      // Read-only statements that do not start with a reading keyword still return rows.
      {"WITH x AS (SELECT 7 AS n) SELECT n FROM x", 5,
       R"js({"columns":["n"],"rows":[[7]],"total_rows":1,"rows_affected":0,"is_select":true)js"},
      {"VALUES (1, 2)", 5,
       R"js({"columns":["column1","column2"],"rows":[[1,2]],"total_rows":1,"rows_affected":0,"is_select":true)js"},
      {"-- note\nSELECT 3 AS three", 5,
       R"js({"columns":["three"],"rows":[[3]],"total_rows":1,"rows_affected":0,"is_select":true)js"},
  };
  for (const auto& c : cases) {
    auto r = run_query(db_, c.sql, c.limit);
    ASSERT_TRUE(r) << c.sql << ": " << r.error();
    const std::string json = to_json(*r, JsonLayout::kCompact);
    // Cuts the JSON at the elapsed_ms key because timing varies per run, which is why the expected
    // strings end without a closing brace.
    EXPECT_EQ(json.substr(0, json.find(",\"elapsed_ms\"")), c.json) << c.sql;
  }
  EXPECT_EQ(journal_mode(), "delete");  // nothing above opened the file for writing
}

TEST_F(QueryTest, FailuresCarryTheStepPrefix) {
  const struct {
    std::string path;
    const char* sql;
    const char* want;
  } cases[] = {
      {db_, "SELECT * FROM nope", "SQL syntax/prepare error: no such table: nope"},
      {db_, "SELECT ?",
       "Execution error: Wrong number of parameters passed to query. Got 0, needed 1"},
      {db_, "PRAGMA user_version = 5", "Fetch error: attempt to write a readonly database"},
      {db_, "SELEC 1", "Execute error: near \"SELEC\": syntax error"},
      {db_, "INSERT INTO t (v) VALUES (9); INSERT INTO nope VALUES (1)",
       "Execute error: no such table: nope"},
      {dir_.path("missing.db"), "SELECT 1",
       "Failed to open readonly database: unable to open database file: "},
  };
  for (const auto& c : cases) {
    auto r = run_query(c.path, c.sql, 10);
    ASSERT_FALSE(r) << c.sql;
    // rfind(want, 0) == 0 compares only a prefix, so any library detail after the expected text is
    // ignored.
    EXPECT_EQ(r.error().rfind(c.want, 0), 0u) << r.error();
  }
  // The first statement of the failed batch kept its effect.
  auto count = run_query(db_, "SELECT COUNT(*) FROM t WHERE v = 9", 1);
  ASSERT_TRUE(count);
  EXPECT_EQ(std::get<std::int64_t>(count->rows[0][0]), 1);
}

TEST_F(QueryTest, OtherTextsRunAsBatchAndSwitchToWal) {
  // INSERT is not read-only, so the probe returns nothing and the text runs as a batch on a
  // read-write connection.
  auto r = run_query(db_, "INSERT INTO t (v) VALUES (6), (7), (8)", 50);
  ASSERT_TRUE(r) << r.error();
  const std::string json = to_json(*r, JsonLayout::kCompact);
  EXPECT_EQ(
      json.substr(0, json.find(",\"elapsed_ms\"")),
      R"js({"columns":["Status"],"rows":[["Query executed successfully"]],"total_rows":0,"rows_affected":1,"is_select":false)js");
  // The test expects opening for the batch to leave the file in WAL mode, which stays set after
  // the connection closes.
  EXPECT_EQ(journal_mode(), "wal");

  // An uncommitted transaction is rolled back when the connection closes.
  ASSERT_TRUE(run_query(db_, "BEGIN; INSERT INTO t (v) VALUES (100)", 1));
  auto n = run_query(db_, "SELECT COUNT(*) FROM t", 1);
  // 5 fixture rows plus 6, 7 and 8 give 8; the row 100 inserted after BEGIN is absent.
  EXPECT_EQ(std::get<std::int64_t>(n->rows[0][0]), 8);
}

TEST_F(QueryTest, EmptyTextOnMissingPathCreatesTheFile) {
  const std::string path = dir_.path("new.db");
  // Whitespace-only text trims to empty and has no reading prefix. The probe cannot open a missing
  // file read-only, so the batch's read-write open is what creates the file.
  auto r = run_query(path, " \n ", 1);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->is_select);
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(QueryTest, WriteWaitsOutTheBusyTimeoutThenReportsLocked) {
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(db_.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  // The batch waits on the exclusive lock held by `holder` and fails once the busy timeout runs
  // out; the lock is released only after run_query returns.
  auto r = run_query(db_, "INSERT INTO t (v) VALUES (1)", 1);
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Execute error: database is locked", 0), 0u) << r.error();
}

TEST_F(QueryTest, ABriefLockNeverTurnsAReadingTextIntoABatch) {
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(db_.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE; UPDATE t SET v = v;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Commits after 300 ms while run_query is still waiting; the test relies on the probe's prepare
  // waiting past that point instead of reporting busy.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
  });
  // WITH has no reading prefix, so this text goes through the probe. Success with is_select, a
  // count of 5 and an unchanged "delete" mode together show that the lock did not push it into the
  // batch route.
  auto r = run_query(db_, "WITH q AS (SELECT v FROM t) SELECT COUNT(*) FROM q", 10);
  release.join();
  sqlite3_close(holder);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_select);
  EXPECT_EQ(std::get<std::int64_t>(r->rows.at(0).at(0)), 5);
  EXPECT_EQ(journal_mode(), "delete");
}

TEST(Batch, StopsAtANulByte) {
  testing::TempDir dir;
  const std::string path = dir.path("n.db");
  auto db = open_read_write(path);
  ASSERT_TRUE(db);
  // Length 39 is the literal's 38 visible bytes plus its terminator, so text after the embedded
  // NUL is passed in; only table a is expected to exist afterwards.
  EXPECT_TRUE(run_batch(*db, std::string_view("CREATE TABLE a (x);\0CREATE TABLE b (x)", 39)));
  EXPECT_EQ(list_count(path), 1);
}

TEST(Openers, ReadWriteHonoursUriReadOnlyMode) {
  testing::TempDir dir;
  const std::string path = dir.path("ro.db");
  testing::make_db(path, "CREATE TABLE t (x)");
  // The URI's mode=ro is expected to win over the read-write opener, so the batch fails on the
  // write rather than on open.
  auto r = run_query("file:" + path + "?mode=ro", "INSERT INTO t VALUES (1)", 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Execute error: attempt to write a readonly database");
}

TEST(Openers, NotADatabaseOpensButFailsOnFirstStatement) {
  testing::TempDir dir;
  const std::string path = dir.path("text.db");
  testing::write_file(path, std::string(200, 'x'));
  // The error carries the prepare prefix, so opening the 200 bytes of 'x' succeeded and the
  // failure came when the first statement was prepared.
  auto r = run_query(path, "SELECT * FROM sqlite_master", 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "SQL syntax/prepare error: file is not a database");
}

}  // namespace
}  // namespace halvern::engine
