/*
 * Tests the JSON-RPC bridge at two levels. The first level is `handle_line`: exact reply strings
 * for the protocol methods, which lines get no reply, how ids are echoed and where the nesting
 * limit lies. The second is `serve_lines` over real pipes, covering line splitting, very long
 * lines, invalid UTF-8 and a closed output. Replies are compared byte for byte, so they pin down
 * the compact form and the key order: keys come out sorted, as the reordered id object below
 * shows.
 */
#include "mcp/server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "engine/test_support.h"

namespace halvern::mcp {
namespace {

// The whole reply to an `initialize` request with id 1. Lines that omit "jsonrpc" or "params" get
// this same reply, as long as they carry an id.
constexpr const char* kInitializeReply =
    R"js({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"halvern-db-studio","version":"1.0.0"}}})js";
// The error reply whose id is null. It appears when the request is not an object (an array or a
// bare string) or when the id is itself null, as with `"Initialize"`, whose method names are
// matched with case sensitivity.
constexpr const char* kNotFound =
    R"js({"error":{"code":-32601,"message":"Method not found"},"id":null,"jsonrpc":"2.0"})js";

// The `tools/call` case has no params, so the tool name is empty and the result is a normal text
// result rather than an error. The string id "abc" is echoed as given.
TEST(HandleLine, ExactRepliesForTheProtocolMethods) {
  EXPECT_EQ(
      handle_line(R"js({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})js", "x.db"),
      kInitializeReply);
  EXPECT_EQ(
      handle_line(R"js({"id":2,"method":"tools/list"})js", "x.db"),
      R"js({"id":2,"jsonrpc":"2.0","result":{"tools":[{"description":"Lists all tables, views, row counts and column counts in the SQLite database","inputSchema":{"properties":{},"type":"object"},"name":"list_tables"},{"description":"Returns column definitions, primary keys, and data types for a table","inputSchema":{"properties":{"table":{"description":"The table name to describe","type":"string"}},"required":["table"],"type":"object"},"name":"describe_table"},{"description":"Executes a safe read-only SQL query against the database and returns rows","inputSchema":{"properties":{"limit":{"default":100,"description":"Maximum number of rows to return","type":"integer"},"sql":{"description":"The SELECT SQL query to execute","type":"string"}},"required":["sql"],"type":"object"},"name":"read_query"}]}})js");
  EXPECT_EQ(handle_line("[1,2]", "x.db"), kNotFound);
  EXPECT_EQ(
      handle_line(R"js({"id":"abc","method":"tools/call"})js", "x.db"),
      R"js({"id":"abc","jsonrpc":"2.0","result":{"content":[{"text":"Unknown tool: ","type":"text"}]}})js");
}

// Non-string methods and fractional ids still get an error that echoes the id. When "id" appears
// twice, the last value is used. A request without an id counts as a notification and gets no
// reply, even for `initialize`. Trailing text after the object, or two objects on one line, makes
// the line unparseable.
TEST(HandleLine, IdsMethodsAndSkippedLines) {
  const struct {
    const char* line;
    const char* reply;  // null: no reply
  } cases[] = {
      {R"js({"id":7,"method":"ping"})js",
       R"js({"error":{"code":-32601,"message":"Method not found"},"id":7,"jsonrpc":"2.0"})js"},
      {R"js({"id":null,"method":"Initialize"})js", kNotFound},
      {R"js({"id":1.5,"method":5})js",
       R"js({"error":{"code":-32601,"message":"Method not found"},"id":1.5,"jsonrpc":"2.0"})js"},
      {R"js({"id":[1],"method":"x","id":{"b":1,"a":2}})js",
       R"js({"error":{"code":-32601,"message":"Method not found"},"id":{"a":2,"b":1},"jsonrpc":"2.0"})js"},
      {R"js({"method":"notifications/initialized"})js", nullptr},
      {R"js({"method":"initialize"})js", nullptr},
      {"", nullptr},
      {" \t \xE3\x80\x80", nullptr},
      {"not json", nullptr},
      {R"js({"id":1,"method":"initialize"} trailing)js", nullptr},
      {R"js({"id":1} {"id":2})js", nullptr},
      {"\"just a string\"", kNotFound},
      {"\xEF\xBB\xBF{\"id\":1,\"method\":\"initialize\"}", nullptr},
  };
  // The explicit length keeps the embedded NUL and the 'x' after it in the view, which a plain
  // `const char*` would cut off. The 30-byte object is followed by a NUL, an 'x' and the literal's
  // closing NUL, for 33 bytes. Those extra bytes count as trailing content, so the line gets no
  // reply.
  EXPECT_FALSE(
      handle_line(std::string_view("{\"id\":1,\"method\":\"initialize\"}\0x", 33), "x.db"));
  for (const auto& c : cases) {
    const auto reply = handle_line(c.line, "x.db");
    if (c.reply) {
      EXPECT_EQ(reply.value_or("<none>"), c.reply) << c.line;
    } else {
      EXPECT_FALSE(reply) << c.line;
    }
  }
}

// Depth 127 parses and is answered as a non-object request; depth 128 makes the line unparseable
// and gets no reply. A run of 100000 unclosed brackets also gets no reply.
TEST(HandleLine, NestingLimitIs127Levels) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(handle_line(nested(127), "x.db"), kNotFound);
  EXPECT_FALSE(handle_line(nested(128), "x.db"));
  EXPECT_FALSE(handle_line(std::string(100000, '['), "x.db"));
  // Brackets inside strings do not count.
  EXPECT_EQ(handle_line("[\"" + std::string(500, '[') + "\"]", "x.db"), kNotFound);
}

// Feeds `input` to the loop through a pipe and collects what it writes.
struct LoopRun {
  Result<void> result;
  std::string output;
};
// `serve_lines` runs on the calling thread while one helper thread feeds the input pipe and
// another drains the output pipe. Without them, an input or reply larger than the pipe buffer
// would block the loop forever. Closing the input's write end gives the loop its end of file.
LoopRun run_loop(const std::string& input, const std::string& db) {
  int in[2], out[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < input.size()) {
      const ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
      // Stops on a write error. The write end is still closed afterwards, so the loop sees end of
      // file either way.
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(in[1]);
  });
  std::string output;
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0)
      output.append(buf, static_cast<std::size_t>(n));
  });
  // Once `serve_lines` returns, the output write end is closed so the reader thread gets end of
  // file and can be joined.
  LoopRun run{serve_lines(in[0], out[1], db), ""};
  ::close(out[1]);
  writer.join();
  reader.join();
  ::close(in[0]);
  ::close(out[0]);
  // Copied only after the reader has been joined, so `output` is never touched by two threads at
  // once.
  run.output = output;
  return run;
}

TEST(ServeLines, AnswersLineByLineUntilInputEnds) {
  const std::string init = R"js({"id":1,"method":"initialize"})js";
  // Input lines: one ending in a carriage return, which is still answered; an empty line and a
  // spaces-only line; garbage; and a notification. Only the two `initialize` lines produce
  // replies, and the last is answered even though no line feed follows it.
  auto run = run_loop(init + "\r\n\n   \n" + "garbage\n" +
                          R"js({"method":"notifications/initialized"})js" + "\n" +
                          init,  // the final line has no line feed
                      "x.db");
  ASSERT_TRUE(run.result) << run.result.error();
  EXPECT_EQ(run.output, std::string(kInitializeReply) + "\n" + kInitializeReply + "\n");
}

// The first line is answered and flushed before the invalid bytes stop the loop, so the third line
// is never answered.
TEST(ServeLines, InvalidUtf8EndsTheLoop) {
  auto run = run_loop(R"js({"id":1,"method":"initialize"})js"
                      "\n\xFF\xFE\n{\"id\":2,\"method\":\"initialize\"}\n",
                      "x.db");
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error(), "Stdin read error: stream did not contain valid UTF-8");
  EXPECT_EQ(run.output, std::string(kInitializeReply) + "\n");
}

// 3 << 20 pads the first line with 3,145,728 bytes. It must still be parsed as a single line,
// answered with id 3, and followed by the reply to the next line.
TEST(ServeLines, LongLinesAreHandledWhole) {
  const std::string big =
      R"js({"id":3,"method":"nope","pad":")js" + std::string(3 << 20, 'x') + "\"}\n";
  auto run = run_loop(big + R"js({"id":1,"method":"initialize"})js"
                            "\n",
                      "x.db");
  ASSERT_TRUE(run.result);
  EXPECT_EQ(
      run.output,
      std::string(
          R"js({"error":{"code":-32601,"message":"Method not found"},"id":3,"jsonrpc":"2.0"})js") +
          "\n" + kInitializeReply + "\n");
}

// The read end of the output pipe is closed before serving, so the first reply write fails.
// SIGPIPE is ignored, so the write returns EPIPE, the loop reports it, and the test process is not
// killed.
TEST(ServeLines, ClosedOutputIsAWriteError) {
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  ::close(out[0]);
  std::signal(SIGPIPE, SIG_IGN);
  const std::string line = "{\"id\":1,\"method\":\"initialize\"}\n";
  // The short line fits in the pipe buffer, so it can be written up front without a writer thread.
  // Closing the write end then gives end of file after that one line.
  ASSERT_EQ(::write(in[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  ::close(in[1]);
  auto result = serve_lines(in[0], out[1], "x.db");
  ::close(in[0]);
  ::close(out[1]);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Stdout write error: Broken pipe (os error 32)");
}

}  // namespace
}  // namespace halvern::mcp
