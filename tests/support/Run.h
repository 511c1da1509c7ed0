// Run starts a program as a child process, the way a user or a script runs
// it, and waits for its end: the child gets the given arguments and working
// directory, an empty standard input (/dev/null) and one pipe each for its
// standard output and standard error, which are read in full and apart.
//
// Every wait is bounded: a child still running when the limit has passed is
// killed with SIGKILL, and that counts as a failure of the current test, as
// does a pipe or fork that fails. Nothing throws. Runs may be made from
// several threads at once.
#ifndef TANDREL_TESTS_SUPPORT_RUN_H_
#define TANDREL_TESTS_SUPPORT_RUN_H_

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/HangGuard.h"

namespace tandrel::e2e {

struct RunOptions {
  std::string program = TANDREL_CLIENT_BINARY;
  // The child's working directory; "" keeps the test's own.
  std::string directory;
  std::chrono::milliseconds limit = guard::kRun;
};

struct RunResult {
  std::string out;  // everything written on the standard output stream
  std::string err;  // everything written on the standard error stream
  int status = -1;  // the exit status, or -1 when a signal ended the child
  int signal = 0;   // the signal that ended the child, or 0
};

// Runs `options.program` with `args` (without the program's name) until it
// ends or is killed at the limit.
RunResult Run(const std::vector<std::string>& args, const RunOptions& options = {});

}  // namespace tandrel::e2e

#endif  // TANDREL_TESTS_SUPPORT_RUN_H_
