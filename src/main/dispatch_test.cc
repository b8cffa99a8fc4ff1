/*
 * Checks quote_error against a table of inputs. The cases cover plain text, embedded quotes and
 * backslashes, and the named \t \r \n \0 escapes. They also cover hex escapes for other control
 * and invisible characters, printable non-ASCII kept as it is, and an invalid byte turned into a
 * replacement character.
 */
#include "main/dispatch.h"

#include <gtest/gtest.h>

namespace halvern::cli {
namespace {

TEST(QuoteError, EscapesLikeADebugString) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"near \"x\": syntax error", R"("near \"x\": syntax error")"},
      {"back\\slash", R"("back\\slash")"},
      {"t\tr\rn\n", R"("t\tr\rn\n")"},
      {std::string("nul\0here", 8), R"("nul\0here")"},
      {"bell\x07 del\x7f", R"("bell\u{7} del\u{7f}")"},
      {"it's caf\u00e9 \u6771", "\"it's caf\u00e9 \u6771\""},
      {"zw\u200bsp nb\u00a0sp", R"("zw\u{200b}sp nb\u{a0}sp")"},
      {"bad \xff byte", "\"bad \uFFFD byte\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_error(c.in), c.out);
}

}  // namespace
}  // namespace halvern::cli
