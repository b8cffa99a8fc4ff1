#include "mcp/server.h"

#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <nlohmann/json.hpp>

#include "common/text.h"
#include "engine/connection.h"
#include "mcp/tools.h"

namespace halvern::mcp {
namespace {

using nlohmann::json;

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kMaxDepth = 127;             // 128 or more nested levels are refused
constexpr std::size_t kLargeBuffer = 1024 * 1024;  // above this, buffers are given back after use

// True when arrays and objects nest deeper than kMaxDepth anywhere in `line`. Looks only at
// brackets outside strings; the parser judges everything else.
bool nests_too_deep(std::string_view line) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

json method_not_found() { return json{{"code", -32601}, {"message", "Method not found"}}; }

json initialize_result() {
  return json{{"protocolVersion", "2024-11-05"},
              {"capabilities", json{{"tools", json::object()}}},
              {"serverInfo", json{{"name", "halvern-db-studio"}, {"version", "1.0.0"}}}};
}

json tools_call_result(const json& request, const std::string& database) {
  const auto params_it = request.find("params");
  const json params = params_it == request.end() ? json::object() : *params_it;
  std::string name;
  json arguments = json::object();
  if (params.is_object()) {
    if (const auto it = params.find("name"); it != params.end() && it->is_string()) {
      name = it->get<std::string>();
    }
    if (const auto it = params.find("arguments"); it != params.end()) arguments = *it;
  }
  return call_mcp_tool(name, arguments, database);
}

Result<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("Stdout write error: " + engine::os_error_text(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::optional<std::string> handle_line(std::string_view line, const std::string& database) {
  if (text::trim_unicode(line).empty() || nests_too_deep(line)) return std::nullopt;
  // The JSON reader is lenient in two ways a line must not be: it stops at a NUL byte and it
  // skips a leading byte-order mark. Neither can occur in a line that is exactly one value.
  if (line.find('\0') != std::string_view::npos || line.starts_with("\xEF\xBB\xBF")) {
    return std::nullopt;
  }
  const json request = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded()) return std::nullopt;

  json id;  // null unless the request carries one
  bool notification = false;
  std::string method;
  if (request.is_object()) {
    if (const auto it = request.find("id"); it != request.end()) {
      id = *it;
    } else {
      notification = true;
    }
    if (const auto it = request.find("method"); it != request.end() && it->is_string()) {
      method = it->get<std::string>();
    }
  }

  json reply{{"jsonrpc", "2.0"}, {"id", std::move(id)}};
  if (method == "initialize") {
    reply["result"] = initialize_result();
  } else if (method == "tools/list") {
    reply["result"] = json{{"tools", mcp_tool_catalogue()}};
  } else if (method == "tools/call") {
    reply["result"] = tools_call_result(request, database);
  } else {
    reply["error"] = method_not_found();
  }
  if (notification) return std::nullopt;
  return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<void> serve_lines(int in_fd, int out_fd, const std::string& database) {
  std::string buffer;       // bytes read and not yet handled, from `start` on
  std::size_t start = 0;    // where the next line begins
  std::size_t scanned = 0;  // bytes from `start` already known to hold no line feed
  bool at_end = false;
  for (;;) {
    const std::size_t lf = buffer.find('\n', start + scanned);
    if (lf == std::string::npos && !at_end) {
      scanned = buffer.size() - start;
      if (start > 0 && start >= buffer.size() / 2) {  // drop handled bytes before growing
        buffer.erase(0, start);
        start = 0;
      }
      const std::size_t old = buffer.size();
      buffer.resize(old + kReadChunk);
      ssize_t n;
      do {
        n = ::read(in_fd, buffer.data() + old, kReadChunk);
      } while (n < 0 && errno == EINTR);
      if (n < 0) return fail("Stdin read error: " + engine::os_error_text(errno));
      buffer.resize(old + static_cast<std::size_t>(n));
      at_end = n == 0;
      continue;
    }
    if (lf == std::string::npos && start == buffer.size()) return {};  // input ended

    std::string_view line(buffer.data() + start,
                          (lf == std::string::npos ? buffer.size() : lf) - start);
    if (!text::is_valid_utf8(line))
      return fail("Stdin read error: stream did not contain valid UTF-8");
    if (lf != std::string::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::optional<std::string> reply = handle_line(line, database);
    start = lf == std::string::npos ? buffer.size() : lf + 1;
    scanned = 0;
    bool large = line.size() > kLargeBuffer;
    if (reply) {
      large = large || reply->size() > kLargeBuffer;
      reply->push_back('\n');
      if (auto written = write_all(out_fd, *reply); !written) return written;
    }
    if (large) {
      // One huge request or reply must not keep the server's memory high for the rest of its run.
      buffer.erase(0, start);
      start = 0;
      buffer.shrink_to_fit();
      ::malloc_trim(0);
    }
  }
}

Result<void> run_mcp_server(const std::string& database) {
  // A client that goes away must end the loop with a write error, not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  return serve_lines(STDIN_FILENO, STDOUT_FILENO, database);
}

}  // namespace halvern::mcp
