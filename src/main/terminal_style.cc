/*
 * Decides whether colour is used and builds styled text. colour_policy is a pure function of three
 * environment values and whether standard output is a terminal. colour_enabled runs it once and
 * caches the answer. append_styled wraps text, padded by character count, in SGR escape sequences,
 * and styled is the form that returns a new string.
 */
#include "main/terminal_style.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common/text.h"

namespace halvern::cli {

bool colour_policy(const char* clicolor_force, const char* no_color, const char* clicolor,
                   bool stdout_is_terminal) {
  // A forcing value of "0" does not force anything; the decision falls through to the later
  // checks.
  if (clicolor_force && std::strcmp(clicolor_force, "0") != 0) return true;
  if (no_color) return false;
  return (!clicolor || std::strcmp(clicolor, "0") != 0) && stdout_is_terminal;
}

bool colour_enabled() {
  // The static is set on the first call, so later changes to the environment or to standard output
  // are ignored.
  static const bool enabled = colour_policy(std::getenv("CLICOLOR_FORCE"), std::getenv("NO_COLOR"),
                                            std::getenv("CLICOLOR"), ::isatty(STDOUT_FILENO) == 1);
  return enabled;
}

void append_styled(std::string& out, std::string_view text, Style style, bool colour,
                   std::size_t width) {
  // A style with no bold, dim or colour produces no sequence even when colour is on.
  const bool styled = colour && (style.bold || style.dimmed || style.colour != Colour::kNone);
  if (styled) {
    out += "\x1b[";
    std::string codes;
    if (style.bold) codes += "1;";
    if (style.dimmed) codes += "2;";
    if (style.colour != Colour::kNone)
      codes += std::to_string(static_cast<int>(style.colour)) + ";";
    // Drops the trailing ';'. codes is never empty here, because `styled` needs at least one
    // attribute.
    codes.pop_back();
    out += codes;
    out += 'm';
  }
  out += text;
  if (width > 0) {
    // A multi-byte character counts once. Text at or past the width gets no padding.
    const std::size_t chars = text::count_chars(text);
    if (chars < width) out.append(width - chars, ' ');
  }
  if (styled) out += "\x1b[0m";
}

std::string styled(std::string_view text, Style style, bool colour, std::size_t width) {
  std::string out;
  append_styled(out, text, style, colour, width);
  return out;
}

}  // namespace halvern::cli
