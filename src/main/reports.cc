/*
 * Formats the terminal reports. Each printer builds one line in a std::string, wrapping some
 * pieces in style escape sequences through append_styled or styled, and passes the line to
 * put_line. put_line adds the line feed, writes the bytes and clears the string, so a printer can
 * reuse one buffer for every line and row. fixed turns sizes and timings into decimal text. No
 * printer checks whether its writes succeeded.
 */
#include "main/reports.h"

#include <charconv>

#include "engine/json_writer.h"
#include "main/terminal_style.h"

namespace halvern::cli {
namespace {

constexpr Style kCyan{Colour::kCyan};
constexpr Style kBoldGreen{Colour::kGreen, true};
constexpr Style kDim{Colour::kNone, false, true};
constexpr Style kYellow{Colour::kYellow};
constexpr Style kBoldWhite{Colour::kWhite, true};
constexpr Style kGreen{Colour::kGreen};
constexpr Style kBoldCyan{Colour::kCyan, true};
constexpr Style kRed{Colour::kRed};

// Clearing the line after the write is what lets callers append the next line to the same string.
// The fwrite count is ignored, so any failure stays only in the stream's error state.
void put_line(std::FILE* out, std::string& line) {
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), out);
  line.clear();
}

void put_styled_line(std::FILE* out, std::string_view text, Style style, bool colour) {
  std::string line = styled(text, style, colour);
  put_line(out, line);
}

// The 58-character rules frame the summary and the table list. The 65-character rule matches the
// schema header: 5+1+24+1+16+1+8+1+8 = 65.
const std::string kEquals(58, '=');
const std::string kDashes58(58, '-');
const std::string kDashes65(65, '-');

}  // namespace

// %.*f rounds the exact binary value, so a tie such as 0.125 to 2 decimals gives "0.12". A
// negative snprintf return gives an empty string.
std::string fixed(double value, int decimals) {
  char buf[400];
  const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

void print_database_summary(std::FILE* out, const engine::HeaderInfo& h, bool colour) {
  put_styled_line(out, kEquals, kCyan, colour);
  put_styled_line(out, "  HALVERN DB STUDIO - DATABASE SUMMARY", kBoldGreen, colour);
  put_styled_line(out, kEquals, kCyan, colour);
  std::string line = "  Path       : " + h.path;
  put_line(out, line);
  // The divisor is 2^20, so 12288 bytes gives 0.01171875, which prints as "0.01".
  line = "  Size       : " + fixed(static_cast<double>(h.file_size) / 1048576.0, 2) + " MB";
  put_line(out, line);
  line = "  Page Size  : " + std::to_string(h.page_size) +
         " Bytes | Pages: " + std::to_string(h.page_count);
  put_line(out, line);
  line =
      "  Scan Time  : " + std::to_string(h.scan_time_us) + " \u00b5s (zero-copy mmap header read)";
  put_line(out, line);
  put_styled_line(out, kDashes58, kDim, colour);
}

// Prints one line per table, with only its name and its row and column counts. The closing rule is
// printed even when the list is empty.
void print_table_list(std::FILE* out, const std::vector<engine::TableInfo>& tables, bool colour) {
  std::string line;
  for (const auto& t : tables) {
    line += "  ";
    append_styled(line, "\u2022", kYellow, colour);
    line += ' ';
    append_styled(line, t.name, kBoldWhite, colour);
    line += " (";
    append_styled(line, std::to_string(t.row_count), kCyan, colour);
    line += " rows, ";
    append_styled(line, std::to_string(t.column_count), kGreen, colour);
    line += " cols)";
    put_line(out, line);
  }
  put_styled_line(out, kEquals, kCyan, colour);
}

void print_schema(std::FILE* out, const std::string& table,
                  const std::vector<engine::ColumnInfo>& columns, bool colour) {
  put_styled_line(out, "\U0001F4CB SCHEMA FOR TABLE '" + table + "'", kBoldGreen, colour);
  std::string line;
  // Header cells pass colour false, so they are never styled. Their widths add up to the
  // 65-character rule below them.
  append_styled(line, "CID", {}, false, 5);
  line += ' ';
  append_styled(line, "COLUMN", {}, false, 24);
  line += ' ';
  append_styled(line, "TYPE", {}, false, 16);
  line += ' ';
  append_styled(line, "NOTNULL", {}, false, 8);
  line += ' ';
  append_styled(line, "PK", {}, false, 8);
  put_line(out, line);
  put_styled_line(out, kDashes65, kDim, colour);
  for (const auto& c : columns) {
    // The cid cell is padded but never styled. Because put_line cleared `line`, each row starts
    // from empty.
    append_styled(line, std::to_string(c.cid), {}, false, 5);
    line += ' ';
    // Padding counts characters, not bytes, so "näme" (5 bytes, 4 characters) gets 20 spaces.
    // Names longer than 24 characters are not cut, and they push the later columns to the right.
    append_styled(line, c.name, kBoldCyan, colour, 24);
    line += ' ';
    append_styled(line, c.data_type, kYellow, colour, 16);
    line += ' ';
    if (c.not_null) {
      append_styled(line, "YES", kRed, colour, 8);
    } else {
      append_styled(line, "NO", kDim, colour, 8);
    }
    line += ' ';
    if (c.is_primary_key) {
      // "PRIMARY KEY" is 11 characters, more than the width of 8, so it gets no padding and the
      // line ends without the trailing spaces that "-" gets.
      append_styled(line, "PRIMARY KEY", kBoldGreen, colour, 8);
    } else {
      append_styled(line, "-", kDim, colour, 8);
    }
    put_line(out, line);
  }
}

// The status line shows r.total_rows, not the number of rows printed. With no columns the printer
// stops after the message, even if r.rows has entries.
void print_query_result(std::FILE* out, const engine::QueryResult& r, bool colour) {
  put_styled_line(out,
                  "\u26A1 Finished in " + fixed(r.elapsed_ms, 3) +
                      " ms (Rows: " + std::to_string(r.total_rows) + ")",
                  kBoldGreen, colour);
  if (r.columns.empty()) {
    put_styled_line(out, "No columns returned.", kYellow, colour);
    return;
  }
  std::string header;
  for (std::size_t i = 0; i < r.columns.size(); ++i) {
    if (i) header += " | ";
    header += r.columns[i];
  }
  // For "a | b | é" (9 characters, 10 bytes) the rule is 10 dashes long.
  const std::size_t rule_len = header.size();  // bytes, not characters
  put_styled_line(out, header, kBoldCyan, colour);
  put_styled_line(out, std::string(rule_len, '-'), kDim, colour);
  std::string line;
  // Cells are joined by " | " with no padding, so columns do not line up. Cell text is written
  // raw, so a line feed inside a cell splits the printed row.
  for (const auto& row : r.rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) line += " | ";
      const auto& cell = row[i];
      // Variant index 0 is NULL, the only styled cell. Index 1 is an integer, 2 a double, and any
      // other index is read as the string alternative.
      switch (cell.index()) {
        case 0: append_styled(line, "NULL", kDim, colour); break;
        case 1: {
          // 24 bytes holds the longest int64 text, "-9223372036854775808", which is 20 characters.
          char buf[24];
          const auto res = std::to_chars(buf, buf + sizeof buf, std::get<1>(cell));
          line.append(buf, res.ptr);
          break;
        }
        // The JSON formatting keeps a decimal point on whole numbers, giving "3.0", and writes
        // large values as "1e20".
        case 2: engine::append_json_double(line, std::get<2>(cell)); break;
        default: line += std::get<3>(cell);
      }
    }
    put_line(out, line);
  }
}

void print_export_summary(std::FILE* out, const engine::ExportSummary& s, bool colour) {
  put_styled_line(out, "\u2705 EXPORT COMPLETED", kBoldGreen, colour);
  std::string line = "  Table    : " + s.table;
  put_line(out, line);
  line = "  Rows     : ";
  append_styled(line, std::to_string(s.rows), kCyan, colour);
  put_line(out, line);
  line = "  File     : " + s.file;
  put_line(out, line);
  line = "  Size     : " + std::to_string(s.size_bytes) + " Bytes";
  put_line(out, line);
  line = "  Elapsed  : " + fixed(s.elapsed_ms, 3) + " ms (Parallel Streaming)";
  put_line(out, line);
}

}  // namespace halvern::cli
