// The MCP bridge: line-delimited JSON-RPC 2.0 on standard input and output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace halvern::mcp {

// Serves requests from standard input until it ends. Fails with "Stdin read error: ...",
// "Stdout write error: ..." or "Stdout flush error: ...". Writes nothing to standard error.
Result<void> run_mcp_server(const std::string& database);

// The same loop over explicit file descriptors (for tests and embedding).
Result<void> serve_lines(int in_fd, int out_fd, const std::string& database);

// The reply to one input line, or nothing when the line gets no reply (blank, unparseable, or a
// notification). The reply is compact JSON without the trailing line feed.
std::optional<std::string> handle_line(std::string_view line, const std::string& database);

}  // namespace halvern::mcp
