/*
 * Runs each program through a launcher forked at construction. run() packs the error path and argv
 * into one seqpacket message, and the launcher forks and executes the child, waits for it with
 * wait4 and sends back one Usage record. The seqpacket channel keeps each request and each answer
 * a single message, so a recv never sees part of one. Each run() sends one request and reads its
 * one answer before returning. Closing the channel in the destructor makes the launcher's recv
 * return 0, and it exits.
 */
#include "bench/Spawner.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "sim/Errno.h"

namespace tandrel::bench {

namespace {

constexpr size_t kMaxRequest = 64 * 1024;

using sim::ThrowErrno;

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

double Now() {
  timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// The child of the launcher: becomes the program, or ends with 127.
[[noreturn]] void Become(char* const argv[], const char* errorPath) {
  // Close-on-exec: the program gets its three streams and nothing more.
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const int err = ::open(errorPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (null >= 0 && err >= 0 && ::dup2(null, STDIN_FILENO) >= 0 &&
      ::dup2(null, STDOUT_FILENO) >= 0 && ::dup2(err, STDERR_FILENO) >= 0) {
    ::execv(argv[0], argv);
  }
  ::_exit(127);
}

// The launcher's whole life: one request (the error path, then argv, each
// NUL-terminated) in, one Usage out, until the driver closes the channel.
[[noreturn]] void Launch(int channel) {
  std::vector<char> request(kMaxRequest);
  for (;;) {
    // recv would cut a message longer than kMaxRequest, which run() prevents by refusing larger
    // requests.
    const ssize_t n = ::recv(channel, request.data(), request.size(), 0);
    if (n <= 0) ::_exit(0);
    std::vector<char*> words;
    // Each word ends in the NUL that run() appended, so strlen steps from one word to the next;
    // words[0] is the error path.
    for (size_t i = 0; i < static_cast<size_t>(n); i += std::strlen(&request[i]) + 1) {
      words.push_back(&request[i]);
    }
    words.push_back(nullptr);
    Spawner::Usage usage;
    const double start = Now();
    const pid_t child = ::fork();
    if (child == 0) Become(words.data() + 1, words[0]);
    rusage resources{};
    // A failed fork or wait leaves status -1 and the zeroed resources in the Usage.
    if (child < 0 || ::wait4(child, &usage.status, 0, &resources) != child) {
      usage.status = -1;
    }
    usage.wallSeconds = Now() - start;
    usage.cpuSeconds = Seconds(resources.ru_utime) + Seconds(resources.ru_stime);
    usage.peakKiB = resources.ru_maxrss;
    usage.pageFaults = resources.ru_minflt + resources.ru_majflt;
    // The Usage goes as raw bytes; both ends come from the same program, so its layout matches.
    if (::send(channel, &usage, sizeof usage, 0) != sizeof usage) ::_exit(1);
  }
}

}  // namespace

Spawner::Spawner(std::string errorPath) : errorPath_(std::move(errorPath)) {
  int ends[2];
  // SOCK_CLOEXEC keeps the channel out of the programs that the launcher executes.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) ThrowErrno("socketpair");
  launcher_ = ::fork();
  if (launcher_ < 0) ThrowErrno("fork");
  if (launcher_ == 0) {
    ::close(ends[0]);
    Launch(ends[1]);
  }
  ::close(ends[1]);
  channel_ = ends[0];
}

Spawner::~Spawner() {
  ::close(channel_);
  int status;
  ::waitpid(launcher_, &status, 0);
}

Spawner::Usage Spawner::run(const std::vector<std::string>& argv) {
  std::string request = errorPath_;
  request += '\0';
  for (const std::string& word : argv) {
    request += word;
    request += '\0';
  }
  if (request.size() > kMaxRequest) throw std::system_error(E2BIG, std::generic_category(), "run");
  if (::send(channel_, request.data(), request.size(), 0) < 0) ThrowErrno("send to the launcher");
  Usage usage;
  const ssize_t n = ::recv(channel_, &usage, sizeof usage, 0);
  if (n != sizeof usage) ThrowErrno("the launcher is gone");
  return usage;
}

std::string Spawner::errors() const {
  std::ifstream in(errorPath_);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tandrel::bench
