/*
 * Tests the JSON number and string encoders against fixed expected text, and the record renderings
 * in both layouts, including empty lists and nested arrays.
 */
#include "engine/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace halvern::engine {
namespace {

// The cases sit on both sides of the range limits. 0.00001 is the lower bound and stays
// positional, 1e16 is the first value in exponent form and 9999999999999998.0 lies just below it.
// The largest finite double needs all 17 digits.
TEST(JsonDouble, ShortestRoundTripWithPositionalAndExponentForms) {
  const struct {
    double v;
    const char* want;
  } cases[] = {
      {0.5, "0.5"},
      {12.25, "12.25"},
      {3.0, "3.0"},
      {1e16, "1e16"},
      {1.5e-7, "1.5e-7"},
      {0.00001, "0.00001"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {0.1, "0.1"},
      {1e20, "1e20"},
      {123456789012345.6, "123456789012345.6"},
      {9999999999999998.0, "9999999999999998.0"},
      {1.2345e-300, "1.2345e-300"},
      {0.000012, "0.000012"},
      {-1e-6, "-1e-6"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_double(out, c.v);
    EXPECT_EQ(out, c.want);
  }
}

// Unlike the JSON form, integral values lose the fraction and very large or small magnitudes are
// written in full. 1180591620717411303424.0 keeps its 17 shortest digits, and zeros fill the
// remaining places.
TEST(PositionalDouble, ShortestDigitsWrittenOutInFull) {
  const struct {
    double v;
    const char* want;
  } cases[] = {
      {2.0, "2"},
      {-0.0, "-0"},
      {0.0, "0"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {1e21, "1000000000000000000000"},
      {1e23, "100000000000000000000000"},
      {1e-7, "0.0000001"},
      {-123.456, "-123.456"},
      {1180591620717411303424.0, "1180591620717411300000"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_positional_double(out, c.v);
    EXPECT_EQ(out, c.want);
  }
}

TEST(JsonString, EscapesQuotesBackslashesAndControlCharacters) {
  std::string out;
  // The slash and the two-byte é pass through unchanged; only quote, backslash and control bytes
  // are escaped.
  append_json_string(out, "a\tb\"c\\d/\xC3\xA9\n\r\b\f\x01\x1f");
  EXPECT_EQ(out, R"js("a\tb\"c\\d/é\n\r\b\f\u0001\u001f")js");
  out.clear();
  // A lone 0xFF byte is not valid UTF-8, so it becomes the UTF-8 encoding of U+FFFD.
  append_json_string(out, "bad\xFF");
  EXPECT_EQ(out, "\"bad\xEF\xBF\xBD\"");
}

TEST(JsonRecords, CompactTableListIsOneLine) {
  const std::vector<TableInfo> tables{{"t", "table", 3, 1, "CREATE TABLE t (x)"}};
  EXPECT_EQ(
      to_json(tables, JsonLayout::kCompact),
      R"js([{"name":"t","kind":"table","row_count":3,"column_count":1,"sql":"CREATE TABLE t (x)"}])js");
  // An empty list stays on one line even when indented, because nothing was written inside it.
  EXPECT_EQ(to_json(std::vector<TableInfo>{}, JsonLayout::kCompact), "[]");
  EXPECT_EQ(to_json(std::vector<TableInfo>{}, JsonLayout::kIndented), "[]");
}

TEST(JsonRecords, IndentedColumnListSpansTenLines) {
  const std::vector<ColumnInfo> columns{{0, "price", "REAL", true, "0", false}};
  EXPECT_EQ(to_json(columns, JsonLayout::kIndented),
            "[\n"
            "  {\n"
            "    \"cid\": 0,\n"
            "    \"name\": \"price\",\n"
            "    \"data_type\": \"REAL\",\n"
            "    \"not_null\": true,\n"
            "    \"default_value\": \"0\",\n"
            "    \"is_primary_key\": false\n"
            "  }\n"
            "]");
}

TEST(JsonRecords, QueryResultInBothLayouts) {
  QueryResult r;
  r.columns = {"a", "b"};
  r.rows = {{CellValue{std::int64_t{-1}}, CellValue{std::string("x")}},
            {CellValue{}, CellValue{2.0}}};
  r.total_rows = 2;
  r.is_select = true;
  r.elapsed_ms = 0.412;
  EXPECT_EQ(
      to_json(r, JsonLayout::kCompact),
      R"js({"columns":["a","b"],"rows":[[-1,"x"],[null,2.0]],"total_rows":2,"rows_affected":0,"is_select":true,"elapsed_ms":0.412})js");
  QueryResult empty;
  // An elapsed_ms of 1.0 is written as 1.0, keeping the fraction.
  empty.elapsed_ms = 1.0;
  EXPECT_EQ(
      to_json(empty, JsonLayout::kIndented),
      "{\n  \"columns\": [],\n  \"rows\": [],\n  \"total_rows\": 0,\n  \"rows_affected\": 0,\n"
      "  \"is_select\": false,\n  \"elapsed_ms\": 1.0\n}");
  r.rows = {{CellValue{std::int64_t{7}}}};
  r.columns = {"n"};
  // Each nesting level adds two spaces, so the 7 inside rows and its inner array sits six spaces
  // in.
  EXPECT_EQ(to_json(r, JsonLayout::kIndented),
            "{\n  \"columns\": [\n    \"n\"\n  ],\n  \"rows\": [\n    [\n      7\n    ]\n  ],\n"
            "  \"total_rows\": 2,\n  \"rows_affected\": 0,\n  \"is_select\": true,\n  "
            "\"elapsed_ms\": 0.412\n}");
}

}  // namespace
}  // namespace halvern::engine
