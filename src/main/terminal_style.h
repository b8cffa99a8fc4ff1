// ANSI colour styles for the terminal reports and the colour policy read from the environment.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace halvern::cli {

enum class Colour { kNone = 0, kRed = 31, kGreen = 32, kYellow = 33, kCyan = 36, kWhite = 37 };

struct Style {
  Colour colour = Colour::kNone;
  bool bold = false;
  bool dimmed = false;
};

// Whether colour is wanted for standard output: CLICOLOR_FORCE (not "0") forces it on; otherwise
// NO_COLOR (any value) turns it off; otherwise it is on when CLICOLOR is unset or not "0" and
// standard output is a terminal. Decided once per process.
bool colour_enabled();

// The same decision from explicit inputs (null for an unset variable).
bool colour_policy(const char* clicolor_force, const char* no_color, const char* clicolor,
                   bool stdout_is_terminal);

// Appends `text`, left-aligned and filled with spaces to `width` characters, wrapped in the
// style's escape sequences when `colour` is on (the filling stays inside the sequences).
void append_styled(std::string& out, std::string_view text, Style style, bool colour,
                   std::size_t width = 0);

std::string styled(std::string_view text, Style style, bool colour, std::size_t width = 0);

}  // namespace halvern::cli
