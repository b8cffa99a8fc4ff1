/*
 * Implements the three tools behind the bridge against a database path. The catalogue is a JSON
 * array built once and reused on every call. `call_mcp_tool` dispatches on the exact tool name to
 * the engine's table listing, table description or query functions, then wraps either the indented
 * JSON result or an error message in a single text content item. Failures come back as text, not
 * as protocol errors. `read_query` must first pass the prefix guard and then takes its row limit
 * from the arguments.
 */
#include "mcp/tools.h"

#include "common/text.h"
#include "engine/catalogue.h"
#include "engine/json_writer.h"
#include "engine/query.h"

namespace halvern::mcp {
namespace {

using nlohmann::json;

// Kept equal to the "default" value that the catalogue advertises for `limit`.
constexpr std::uint64_t kDefaultLimit = 100;

// Builds `{"content":[{"type":"text","text":...}]}`, the only shape any tool call returns.
json text_result(std::string text) {
  return json{{"content", json::array({json{{"type", "text"}, {"text", std::move(text)}}})}};
}

// The member `name` of an arguments object, or null when absent or not an object.
const json* argument(const json& arguments, const char* name) {
  // Arrays, strings and null arguments are treated as having no members at all.
  if (!arguments.is_object()) return nullptr;
  const auto it = arguments.find(name);
  return it == arguments.end() ? nullptr : &*it;
}

// A missing or non-string value becomes the empty string, so `describe_table` is asked about ""
// and `read_query` fails the guard.
std::string string_argument(const json& arguments, const char* name) {
  const json* v = argument(arguments, name);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// Only a JSON integer that is not negative counts; 5.0, 1e2, "5" and -1 fall back to 100.
std::uint64_t limit_argument(const json& arguments) {
  const json* v = argument(arguments, "limit");
  if (!v) return kDefaultLimit;
  // Checked before the signed case because parsed non-negative JSON integers are stored as
  // unsigned. A value built from a C++ `int`, such as `json(5)`, is stored as signed and is
  // handled on the next line.
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(v->get<std::int64_t>());
  }
  return kDefaultLimit;
}

}  // namespace

// A function-local static, so the array is built once on first use and the same object is returned
// on every call.
const json& mcp_tool_catalogue() {
  static const json catalogue = json::array({
      json{{"name", "list_tables"},
           {"description",
            "Lists all tables, views, row counts and column counts in the SQLite database"},
           {"inputSchema", json{{"type", "object"}, {"properties", json::object()}}}},
      json{{"name", "describe_table"},
           {"description", "Returns column definitions, primary keys, and data types for a table"},
           {"inputSchema",
            json{{"type", "object"},
                 {"properties",
                  json{{"table",
                        json{{"type", "string"}, {"description", "The table name to describe"}}}}},
                 {"required", json::array({"table"})}}}},
      json{{"name", "read_query"},
           {"description",
            "Executes a safe read-only SQL query against the database and returns rows"},
           {"inputSchema",
            json{{"type", "object"},
                 {"properties",
                  json{{"sql", json{{"type", "string"},
                                    {"description", "The SELECT SQL query to execute"}}},
                       {"limit", json{{"type", "integer"},
                                      {"description", "Maximum number of rows to return"},
                                      {"default", 100}}}}},
                 {"required", json::array({"sql"})}}}},
  });
  return catalogue;
}

// Only a prefix test after trimming Unicode whitespace, ignoring case. "SELECTION" is admitted and
// fails later when prepared, while SQL that starts with a comment or WITH is refused; empty input
// is refused.
bool passes_read_only_guard(std::string_view sql) {
  const std::string_view trimmed = text::trim_unicode(sql);
  return text::upper_starts_with(trimmed, "SELECT") || text::upper_starts_with(trimmed, "PRAGMA");
}

// Tool names must match exactly, with case sensitivity. Engine failures get the prefix "Error: "
// for listing and describing, or "Query Error: " for queries.
json call_mcp_tool(std::string_view name, const json& arguments, const std::string& database) {
  using engine::JsonLayout;
  if (name == "list_tables") {
    auto tables = engine::list_tables(database);
    return text_result(tables ? engine::to_json(*tables, JsonLayout::kIndented)
                              : "Error: " + tables.error());
  }
  if (name == "describe_table") {
    auto columns = engine::describe_table(database, string_argument(arguments, "table"));
    return text_result(columns ? engine::to_json(*columns, JsonLayout::kIndented)
                               : "Error: " + columns.error());
  }
  if (name == "read_query") {
    const std::string sql = string_argument(arguments, "sql");
    // Checked before the engine is called, so a refused statement never reaches the database.
    if (!passes_read_only_guard(sql)) {
      return text_result(
          "Error: Only read-only queries (SELECT / PRAGMA) are permitted via MCP bridge");
    }
    auto result = engine::run_query(database, sql, limit_argument(arguments));
    return text_result(result ? engine::to_json(*result, JsonLayout::kIndented)
                              : "Query Error: " + result.error());
  }
  return text_result("Unknown tool: " + std::string(name));
}

}  // namespace halvern::mcp
