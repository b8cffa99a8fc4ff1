// Running one parsed command line, and turning a failure into the one error line.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "main/cli.h"

namespace halvern::cli {

// Runs the work of the command line and prints its report. Fails with the text to report.
Result<void> dispatch(const Cli& cli);

// `text` in double quotes with backslash escapes for quotes, backslashes, control and
// non-printable characters (\t \r \n \0, otherwise \u{hex}).
std::string quote_error(std::string_view text);

// Writes "Error: " and the quoted text to standard error. Returns the exit status, 1.
int report_failure(std::string_view text);

}  // namespace halvern::cli
