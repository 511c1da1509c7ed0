#include "tests/support/Run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "sim/Fd.h"

namespace tandrel::e2e {

namespace {

// Ends a child that could not become the program; only the message tells.
[[noreturn]] void FailChild(const char* what) {
  // There is nothing left to try when even this write fails.
  if (::write(STDERR_FILENO, what, std::strlen(what)) < 0) {
  }
  ::_exit(127);
}

// Only async-signal-safe calls may run between fork and exec: the test
// process has threads (the scripted server), and a lock held by one of them
// would never be released in the child.
[[noreturn]] void ExecChild(const char* program, char* const argv[], const char* directory, int out,
                            int err) {
  const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (input < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
      ::dup2(err, STDERR_FILENO) < 0) {
    FailChild("cannot set up the streams\n");
  }
  if (directory[0] != '\0' && ::chdir(directory) != 0) FailChild("cannot enter the directory\n");
  ::execv(program, argv);
  FailChild("cannot run the program\n");
}

// Reads both pipes until both have ended or `deadline` has passed; false
// when the deadline came first.
bool Drain(sim::Fd& out, sim::Fd& err, RunResult& result,
           std::chrono::steady_clock::time_point deadline) {
  std::array<sim::Fd*, 2> pipes = {&out, &err};
  std::array<std::string*, 2> texts = {&result.out, &result.err};
  for (;;) {
    std::array<pollfd, 2> waits{};
    int open = 0;
    for (int i = 0; i < 2; ++i) {
      waits[i] = {pipes[i]->get(), POLLIN, 0};
      if (*pipes[i]) ++open;
    }
    if (open == 0) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (::poll(waits.data(), waits.size(), static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      return false;
    }
    for (int i = 0; i < 2; ++i) {
      if (waits[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(pipes[i]->get(), buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        pipes[i]->reset();
      }
    }
  }
}

}  // namespace

RunResult Run(const std::vector<std::string>& args, const RunOptions& options) {
  RunResult result;
  std::vector<std::string> words = {options.program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int outPipe[2];
  int errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  sim::Fd outRead(outPipe[0]), outWrite(outPipe[1]);
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  sim::Fd errRead(errPipe[0]), errWrite(errPipe[1]);

  const auto deadline = std::chrono::steady_clock::now() + options.limit;
  const pid_t child = ::fork();
  if (child < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return result;
  }
  if (child == 0) {
    ExecChild(argv[0], argv.data(), options.directory.c_str(), outWrite.get(), errWrite.get());
  }
  // The pipes end only when no writer is left, so the parent's copies go.
  outWrite.reset();
  errWrite.reset();

  if (!Drain(outRead, errRead, result, deadline)) {
    ::kill(child, SIGKILL);
    ADD_FAILURE() << options.program << " was killed: still running after " << options.limit.count()
                  << " ms";
  }
  int wait = 0;
  while (::waitpid(child, &wait, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wait)) {
    result.status = WEXITSTATUS(wait);
  } else if (WIFSIGNALED(wait)) {
    result.signal = WTERMSIG(wait);
  }
  return result;
}

}  // namespace tandrel::e2e
