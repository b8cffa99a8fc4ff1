/*
 * Tests resolve_database inside a fresh temporary directory for each test, because resolution
 * scans and creates files in the working directory. The cases cover the default workspace and its
 * demo seed, the directory scan rules, and explicit paths. An explicit path is seeded only when
 * missing, and a path that cannot be created reports an error.
 */
#include "main/workspace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/catalogue.h"
#include "engine/query.h"
#include "engine/test_support.h"

namespace halvern::cli {
namespace {

// Runs the test body inside a scratch working directory.
class WorkspaceTest : public ::testing::Test {
 protected:
  // The old working directory is saved so TearDown can return to it, and later tests do not run in
  // a removed directory.
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path(""));
  }
  void TearDown() override { std::filesystem::current_path(old_); }
  testing::TempDir dir_;
  std::filesystem::path old_;
};

TEST_F(WorkspaceTest, DefaultWorkspaceIsCreatedOnceWithDemoUsers) {
  EXPECT_EQ(resolve_database(std::nullopt).value(), "workspace.db");
  auto tiers =
      engine::run_query("workspace.db", "SELECT tier FROM demo_users ORDER BY id", 10).value();
  ASSERT_EQ(tiers.rows.size(), 3u);
  EXPECT_EQ(std::get<std::string>(tiers.rows[0][0]), "ENTERPRISE");
  EXPECT_EQ(std::get<std::string>(tiers.rows[1][0]), "HALVERN");
  EXPECT_EQ(std::get<std::string>(tiers.rows[2][0]), "PRO");
  // A second run finds the file (it now also matches the *.db scan) and adds nothing.
  EXPECT_EQ(resolve_database(std::nullopt).value(), "./workspace.db");
  // Three rows after the second call show that the existing file was not seeded again.
  EXPECT_EQ(engine::list_tables("workspace.db").value().at(0).row_count, 3);
}

TEST_F(WorkspaceTest, FindsDatabaseLookingFilesOnly) {
  // "Sales.DB" fails the case-sensitive extension check and ".db" fails the leading-dot rule, so
  // only the directory matches.
  testing::write_file("Sales.DB", "");
  testing::write_file(".db", "");
  testing::write_file("notes.txt", "");
  std::filesystem::create_directory("data.sqlite3");  // directories count too
  EXPECT_EQ(resolve_database(std::nullopt).value(), "./data.sqlite3");
  EXPECT_FALSE(std::filesystem::exists("workspace.db"));
}

TEST_F(WorkspaceTest, NamedPathIsSeededOnlyWhenMissing) {
  EXPECT_EQ(resolve_database(std::string("new.db")).value(), "new.db");
  auto rows = engine::run_query("new.db", "SELECT title FROM sample_data", 10).value();
  ASSERT_EQ(rows.rows.size(), 1u);
  EXPECT_EQ(std::get<std::string>(rows.rows[0][0]), "Welcome to Halvern DB Studio");

  // An existing zero-byte file is returned untouched, and its size stays 0.
  testing::write_file("empty.db", "");
  EXPECT_EQ(resolve_database(std::string("empty.db")).value(), "empty.db");
  EXPECT_EQ(std::filesystem::file_size("empty.db"), 0u);

  // The missing parent directories make the open fail, and the engine's message repeats the path
  // after the prefix.
  auto bad = resolve_database(std::string("no/such/dir/x.db"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(
      bad.error(),
      "Cannot create database at no/such/dir/x.db: unable to open database file: no/such/dir/x.db");
}

}  // namespace
}  // namespace halvern::cli
