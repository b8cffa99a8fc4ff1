// The three MCP tools: catalogue, read-only guard and tool calls.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace halvern::mcp {

// The tool definitions "tools/list" returns: list_tables, describe_table, read_query.
const nlohmann::json& mcp_tool_catalogue();

// Runs one tool and gives the complete "tools/call" result object
// ({"content":[{"type":"text","text":...}]}); failures are reported in the text.
nlohmann::json call_mcp_tool(std::string_view name, const nlohmann::json& arguments,
                             const std::string& database);

// True when the SQL, trimmed and upper-cased, starts with SELECT or PRAGMA.
bool passes_read_only_guard(std::string_view sql);

}  // namespace halvern::mcp
