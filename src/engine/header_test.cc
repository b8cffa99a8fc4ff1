/*
 * Tests inspect_header on real databases with known page sizes, and on files that are too short,
 * foreign or missing.
 */
#include "engine/header.h"

#include <gtest/gtest.h>

#include "engine/test_support.h"

namespace halvern::engine {
namespace {

TEST(InspectHeader, DecodesPageSizeAndCount) {
  testing::TempDir dir;
  const std::string db = dir.path("h.db");
  testing::make_db(db, "PRAGMA page_size = 4096; CREATE TABLE t (x);");
  auto h = inspect_header(db);
  ASSERT_TRUE(h) << h.error();
  EXPECT_EQ(h->page_size, 4096u);
  // One page holds the schema and one holds table t, so the file is 2 x 4096 = 8192 bytes.
  EXPECT_EQ(h->page_count, 2u);
  EXPECT_EQ(h->file_size, 8192u);
  EXPECT_TRUE(h->is_valid);
  EXPECT_EQ(h->path, db);
  EXPECT_EQ(h->sqlite_version, "3.45+ (Native Bundled)");

  const std::string big = dir.path("big.db");
  testing::make_db(big, "PRAGMA page_size = 65536; CREATE TABLE t (x);");
  // 65536 is stored in the header as 1, so this case exercises that mapping.
  EXPECT_EQ(inspect_header(big).value().page_size, 65536u);
}

TEST(InspectHeader, SmallAndForeignFiles) {
  testing::TempDir dir;
  // Sizes 0 and 99 fall below the 100-byte minimum. 100 zero bytes and 200 letters are long enough
  // but lack the format string, so they succeed with is_valid false.
  const struct {
    std::string bytes;
    bool ok;
  } cases[] = {{"", false},
               {std::string(99, 'x'), false},
               {std::string(100, '\0'), true},
               {std::string(200, 'a'), true}};
  for (const auto& c : cases) {
    std::string name = "f";  // built in two steps: GCC 12 warns falsely on "f" + to_string()
    name += std::to_string(c.bytes.size());
    const std::string path = dir.path(name);
    testing::write_file(path, c.bytes);
    auto h = inspect_header(path);
    ASSERT_EQ(bool(h), c.ok) << c.bytes.size();
    if (!h) {
      EXPECT_EQ(h.error(), "File is too small to be a valid SQLite database");
      continue;
    }
    EXPECT_FALSE(h->is_valid);
    EXPECT_EQ(h->file_size, c.bytes.size());
  }
  auto zeros = inspect_header(dir.path("f100"));
  // All-zero bytes decode to page size 0 rather than 65536, because only a stored 1 is mapped to
  // that size.
  EXPECT_EQ(zeros->page_size, 0u);
  EXPECT_EQ(zeros->page_count, 0u);

  auto missing = inspect_header(dir.path("missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Cannot open file: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace halvern::engine
