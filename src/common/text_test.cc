#include "common/text.h"

#include <gtest/gtest.h>

namespace halvern::text {
namespace {

TEST(Utf8Repair, ReplacesEachMaximalIllFormedSubpart) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xF0\x9F\x9A\x80", "caf\xC3\xA9 \xF0\x9F\x9A\x80"},
      {"\xC3", "\xEF\xBF\xBD"},                                  // truncated at the end
      {"a\xC3(b", "a\xEF\xBF\xBD(b"},                            // lead without continuation
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // one subpart, one U+FFFD
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},  // a real U+FFFD stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repair_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(Utf8, CountsCharactersNotBytes) {
  EXPECT_EQ(count_chars(""), 0u);
  EXPECT_EQ(count_chars("abcdefghijklmnop"), 16u);
  EXPECT_EQ(count_chars("na\xC3\xAFve \xE6\x9D\xB1\xF0\x9F\x9A\x80"), 8u);
}

TEST(Trim, RemovesUnicodeWhiteSpaceOnlyAtTheEnds) {
  EXPECT_EQ(trim_unicode("  select 1 \t\n"), "select 1");
  EXPECT_EQ(trim_unicode("\xC2\xA0\xE3\x80\x80x y\xE2\x80\xA8\xC2\x85"),
            "x y");  // NBSP, U+3000, U+2028, NEL
  EXPECT_EQ(trim_unicode("\v\f\r"), "");
  EXPECT_EQ(trim_unicode("\xE2\x80\x8B"
                         "x"),
            "\xE2\x80\x8B"
            "x");                             // zero-width space is not white space
  EXPECT_EQ(trim_unicode("x\xC3"), "x\xC3");  // a broken tail is kept
}

TEST(UpperPrefix, UsesFullUnicodeUpperCasing) {
  const struct {
    const char* text;
    const char* prefix;
    bool want;
  } cases[] = {
      {"select 1", "SELECT", true},
      {"SeLeCt", "SELECT", true},
      {"SELECTION", "SELECT", true},
      {"sel", "SELECT", false},
      {"\xC5\xBF"
       "elect 1",
       "SELECT", true},  // long s upper-cases to S
      {"pragma", "PRAGMA", true},
      {"pragm\xE1\xBA\x9A", "PRAGMA", true},  // a with right half ring upper-cases to A + U+02BE
      {"\xC3\x9F"
       "x",
       "SS", true},                         // sharp s upper-cases to SS
      {"expla\xC4\xB1n", "EXPLAIN", true},  // dotless i upper-cases to I
      {"with x", "SELECT", false},
      {"", "SELECT", false},
      {"\xC3\xA9select", "SELECT", false},
  };
  for (const auto& c : cases) EXPECT_EQ(upper_starts_with(c.text, c.prefix), c.want) << c.text;
}

}  // namespace
}  // namespace halvern::text
