// Process entry: parses the command line, builds the run time and runs one command on it.
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <system_error>
#include <thread>

#include "main/cli.h"
#include "main/dispatch.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  auto parsed = halvern::cli::parse_command_line(args, std::cout, std::cerr);
  if (!parsed.cli) {
    std::cout.flush();
    return parsed.exit_status;
  }

  halvern::Result<void> outcome;
  try {
    // Workers for connection and update tasks, one per logical processor; the command itself
    // runs as a task on the main thread.
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    asio::thread_pool pool(workers);
    asio::io_context main_context(1);
    asio::co_spawn(
        main_context,
        [&]() -> asio::awaitable<void> {
          outcome = halvern::cli::dispatch(*parsed.cli);
          co_return;
        },
        [&](std::exception_ptr error) {
          // Nothing below is meant to throw, but memory can run out on a huge result; that
          // must end as a reported failure, never as a silent success.
          if (!error) return;
          try {
            std::rethrow_exception(error);
          } catch (const std::bad_alloc&) {
            outcome = halvern::fail("Out of memory");
          } catch (const std::exception& e) {
            outcome = halvern::fail(std::string("Internal error: ") + e.what());
          } catch (...) {
            outcome = halvern::fail("Internal error");
          }
        });
    main_context.run();
    pool.stop();
    pool.join();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", e.what());
    return 1;
  }
  if (!outcome) return halvern::cli::report_failure(outcome.error());
  // A report that could not be written (a full disk, a closed pipe) is not a success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    return halvern::cli::report_failure("Cannot write to standard output: " +
                                        std::generic_category().message(errno));
  }
  return 0;
}
