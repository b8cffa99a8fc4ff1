/*
 * Checks the report printers and the colour policy by writing into an in-memory stream and
 * comparing the exact bytes, so spacing, rule widths and escape sequences are all fixed by the
 * tests. capture runs a printer against a POSIX memstream. The stream must be closed before the
 * buffer is read. Each test builds engine records by hand and checks the full output, including
 * edge cases such as empty lists, multi-byte text and values too wide for their columns.
 */
#include "main/reports.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "main/terminal_style.h"

namespace halvern::cli {
namespace {

// Captures what a printer writes.
std::string capture(const std::function<void(std::FILE*)>& print) {
  // open_memstream updates buf and len only on fflush or fclose, so the fclose must come before
  // the buffer is copied. The buffer is then released with free.
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* f = ::open_memstream(&buf, &len);
  print(f);
  std::fclose(f);
  std::string out(buf, len);
  std::free(buf);
  return out;
}

const std::string kEq(58, '=');

// 12288 bytes is 0.01171875 MiB, so the size shows as "0.01". The expected output shows that the
// table's third and fourth fields print as its row and column counts.
TEST(Reports, TablesReportWithColourOff) {
  engine::HeaderInfo h;
  h.path = "db.sqlite";
  h.file_size = 12288;
  h.page_size = 4096;
  h.page_count = 3;
  h.scan_time_us = 42;
  const std::string out = capture([&](std::FILE* f) {
    print_database_summary(f, h, false);
    print_table_list(f, {{"t", "table", 2, 1, ""}}, false);
  });
  EXPECT_EQ(out, kEq + "\n  HALVERN DB STUDIO - DATABASE SUMMARY\n" + kEq +
                     "\n"
                     "  Path       : db.sqlite\n"
                     "  Size       : 0.01 MB\n"
                     "  Page Size  : 4096 Bytes | Pages: 3\n"
                     "  Scan Time  : 42 \u00b5s (zero-copy mmap header read)\n" +
                     std::string(58, '-') + "\n  \u2022 t (2 rows, 1 cols)\n" + kEq + "\n");
}

// Bold and colour codes are joined with ';', as in 1;37, and each styled piece ends with its own
// reset. The parentheses, spaces and words between the pieces stay unstyled.
TEST(Reports, ColourSequencesWrapStyledPieces) {
  const std::string list = capture([](std::FILE* f) {
    print_table_list(f, {{"users", "table", 3, 4, ""}}, true);
  });
  EXPECT_EQ(list,
            "  \x1b[33m\u2022\x1b[0m \x1b[1;37musers\x1b[0m (\x1b[36m3\x1b[0m rows, "
            "\x1b[32m4\x1b[0m cols)\n"
            "\x1b[36m" +
                kEq + "\x1b[0m\n");
  // An empty table list prints only the closing rule.
  EXPECT_EQ(capture([](std::FILE* f) { print_table_list(f, {}, false); }), kEq + "\n");
}

// 524288 is half of 1048576, so it shows as 0.50, and zero bytes shows as 0.00.
TEST(Reports, SizeUsesTwoDecimalsOfMebibytes) {
  const struct {
    std::uint64_t bytes;
    const char* want;
  } cases[] = {{524288, "0.50"}, {1048576, "1.00"}, {3145728, "3.00"}, {0, "0.00"}};
  for (const auto& c : cases) {
    engine::HeaderInfo h;
    h.file_size = c.bytes;
    const std::string out = capture([&](std::FILE* f) { print_database_summary(f, h, false); });
    EXPECT_NE(out.find(std::string("  Size       : ") + c.want + " MB\n"), std::string::npos)
        << out;
  }
  EXPECT_EQ(fixed(0.125, 2), "0.12");  // ties go to the even digit
  // 0.4125 is not exact in binary, so its result follows the stored value and not a tie rule.
  EXPECT_EQ(fixed(0.4125, 3), "0.412");
}

// "näme" is 5 bytes but 4 characters, so it gets 20 spaces. The empty type fills all 16 columns.
// The 30-character name overflows its width of 24 without being cut. The header keeps the trailing
// spaces from padding "PK" to 8.
TEST(Reports, SchemaLinesAlignByCharacters) {
  const std::vector<engine::ColumnInfo> cols{
      {0, "id", "INTEGER", false, std::nullopt, true},
      {1, "n\u00e4me", "", true, std::nullopt, false},
      {2, std::string(30, 'c'), "TEXT", false, std::nullopt, false},
  };
  EXPECT_EQ(capture([&](std::FILE* f) { print_schema(f, "t", cols, false); }),
            "\U0001F4CB SCHEMA FOR TABLE 't'\n"
            "CID   COLUMN                   TYPE             NOTNULL  PK      \n" +
                std::string(65, '-') +
                "\n"
                "0     id                       INTEGER          NO       PRIMARY KEY\n"
                "1     n\u00e4me                     " +
                std::string(16, ' ') +
                " YES      -       \n"
                "2     " +
                std::string(30, 'c') + " TEXT             NO       -       \n");
  // With colour on, the padding sits inside each escape sequence. The header and the cid cell stay
  // plain.
  EXPECT_EQ(capture([&](std::FILE* f) { print_schema(f, "t", {cols[1]}, true); }),
            "\x1b[1;32m\U0001F4CB SCHEMA FOR TABLE 't'\x1b[0m\n"
            "CID   COLUMN                   TYPE             NOTNULL  PK      \n"
            "\x1b[2m" +
                std::string(65, '-') +
                "\x1b[0m\n"
                "1     \x1b[1;36mn\u00e4me                    \x1b[0m \x1b[33m" +
                std::string(16, ' ') + "\x1b[0m \x1b[31mYES     \x1b[0m \x1b[2m-       \x1b[0m\n");
}

// "é" takes two bytes, so the 9-character header gets a 10-dash rule. The raw line feed in
// "l1\nl2" splits the second row across two lines.
TEST(Reports, QueryResultRowsAndRules) {
  engine::QueryResult r;
  r.columns = {"a", "b", "\u00e9"};
  r.rows = {{engine::CellValue{}, engine::CellValue{std::string("x")}, engine::CellValue{3.0}},
            {engine::CellValue{std::int64_t{-4}}, engine::CellValue{std::string("l1\nl2")},
             engine::CellValue{1e20}}};
  r.total_rows = 2;
  r.elapsed_ms = 0.4125;
  EXPECT_EQ(capture([&](std::FILE* f) { print_query_result(f, r, false); }),
            "\u26A1 Finished in 0.412 ms (Rows: 2)\n"
            "a | b | \u00e9\n"
            "----------\n"  // the rule counts bytes
            "NULL | x | 3.0\n"
            "-4 | l1\nl2 | 1e20\n");
  // Only the first row is kept for the colour check, and in it only the NULL cell is styled.
  r.rows.resize(1);
  EXPECT_EQ(capture([&](std::FILE* f) { print_query_result(f, r, true); }),
            "\x1b[1;32m\u26A1 Finished in 0.412 ms (Rows: 2)\x1b[0m\n"
            "\x1b[1;36ma | b | \u00e9\x1b[0m\n"
            "\x1b[2m----------\x1b[0m\n"
            "\x1b[2mNULL\x1b[0m | x | 3.0\n");
  // A default result prints 0.000 ms and 0 rows, then the no-columns message instead of a header.
  engine::QueryResult none;
  EXPECT_EQ(capture([&](std::FILE* f) { print_query_result(f, none, false); }),
            "\u26A1 Finished in 0.000 ms (Rows: 0)\nNo columns returned.\n");
}

TEST(Reports, ExportSummaryHasSixLines) {
  const engine::ExportSummary s{"t", "t.csv", 0, 4, 1.5};
  EXPECT_EQ(capture([&](std::FILE* f) { print_export_summary(f, s, false); }),
            "\u2705 EXPORT COMPLETED\n"
            "  Table    : t\n"
            "  Rows     : 0\n"
            "  File     : t.csv\n"
            "  Size     : 4 Bytes\n"
            "  Elapsed  : 1.500 ms (Parallel Streaming)\n");
}

// CLICOLOR_FORCE "1" overrides NO_COLOR and a non-terminal, while "0" counts as unset. An empty
// NO_COLOR still turns colour off. Only CLICOLOR "0" turns colour off; any other value, even
// "yes", leaves the choice to the terminal check.
TEST(ColourPolicy, ForceThenNoColorThenClicolorAndTerminal) {
  const struct {
    const char *force, *no_color, *clicolor;
    bool tty, want;
  } cases[] = {
      {"1", "1", "0", false, true},
      {"0", nullptr, nullptr, true, true},
      {"0", "", nullptr, true, false},
      {nullptr, "", nullptr, true, false},
      {nullptr, nullptr, nullptr, true, true},
      {nullptr, nullptr, "0", true, false},
      {nullptr, nullptr, "1", false, false},
      {nullptr, nullptr, "yes", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(colour_policy(c.force, c.no_color, c.clicolor, c.tty), c.want)
        << (c.force ? c.force : "-") << (c.no_color ? c.no_color : "-")
        << (c.clicolor ? c.clicolor : "-");
  }
}

}  // namespace
}  // namespace halvern::cli
