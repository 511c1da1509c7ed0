// SimProcess runs a program (velkord-sim, or a shell that becomes it) as a
// child process with a pipe for its standard input, for the tests of the
// stand-in as a process of its own; the child is killed and reaped when the
// test is done with it, whatever happened. Beside it, the small helpers
// those tests share: a bounded wait, the program's path, the port it
// announces, a file's bytes and a temporary path of the test's own.
//
// The constructor throws std::runtime_error when it cannot start the child;
// nothing else throws but PortFrom() (std::runtime_error when no port came).
// One thread.
#ifndef TANDREL_TESTS_SIM_SIMPROCESS_H_
#define TANDREL_TESTS_SIM_SIMPROCESS_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/HangGuard.h"

namespace tandrel::sim::test {

inline const std::string kSim = TANDREL_SIM_BINARY;

// Given as the error path of a SimProcess: its standard error is a pipe whose
// reader has gone.
inline const std::string kNoReader = "|";

// Asks `ready` every 5 ms until it says yes (true) or `bound` has passed
// (false): the one way these tests wait for what a child does.
inline bool Await(const std::function<bool()>& ready,
                  std::chrono::milliseconds bound = guard::kRun) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class SimProcess {
 public:
  // Runs args[0] with `args`; its standard error goes to `errorPath` if
  // given. `setUp` runs in the child just before the program, so it may only
  // make async-signal-safe calls (setrlimit, say).
  explicit SimProcess(std::vector<std::string> args, const std::string& errorPath = "",
                      const std::function<void()>& setUp = {}) {
    int in[2];
    if (::pipe(in) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::close(in[0]);
      ::close(in[1]);
      int gone[2];
      if (errorPath == kNoReader) {
        if (::pipe(gone) != 0 || ::dup2(gone[1], 2) < 0) ::_exit(127);
        ::close(gone[0]);
        ::close(gone[1]);
      } else if (!errorPath.empty()) {
        int errors = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (errors < 0 || ::dup2(errors, 2) < 0) ::_exit(127);
        ::close(errors);
      }
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      if (setUp) setUp();
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    stdin_ = in[1];
  }
  ~SimProcess() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Ends the child's standard input.
  void closeStdin() {
    ::close(stdin_);
    stdin_ = -1;
  }
  // Sends the child signal `number`.
  void signal(int number) { ::kill(pid_, number); }
  pid_t pid() const { return pid_; }
  // Waits a bounded time until the child's main thread waits in an open(), as
  // for a FIFO that no one has opened from the other end; false if it never did.
  bool awaitOpen() const {
    return Await([&] {
      std::ifstream in("/proc/" + std::to_string(pid_) + "/syscall");
      long number = -1;
      return in >> number && (number == SYS_openat || number == SYS_open);
    });
  }
  // The exit status (128 + the signal for a signal's end), or none when the
  // process still runs after `bound`.
  std::optional<int> waitExit(std::chrono::milliseconds bound = guard::kRun) {
    int status = 0;
    if (!Await([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, bound)) return {};
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  bool exited_ = false;
};

// The bytes of the file at `path`; none when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The port that velkord-sim wrote to `path`, waiting for it a bounded time.
inline uint16_t PortFrom(const std::string& path) {
  std::string text;
  if (!Await([&] { return !(text = ReadFile(path)).empty(); })) {
    throw std::runtime_error("no port in " + path);
  }
  return static_cast<uint16_t>(std::stoi(text));
}

// A path in the temporary directory named after the test, this process and
// `name`, with nothing at it.
inline std::string TempPath(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string path = ::testing::TempDir() + "velkord-sim-" + info->name() + "-" +
                     std::to_string(::getpid()) + "-" + name;
  std::remove(path.c_str());
  return path;
}

}  // namespace tandrel::sim::test

#endif  // TANDREL_TESTS_SIM_SIMPROCESS_H_
