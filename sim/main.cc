// velkord-sim: a stand-in telephony server on 127.0.0.1 for tests and demos.
//
// By default it runs the behaviour server (sim/Behaviour.h) until SIGTERM or
// SIGINT, or the end of standard input with --stdin-stop, and exits 0. With
// --script it serves one connection by a script file (sim/Script.h) and exits
// 0 when the client kept to it, 1 otherwise with the error on stderr (a
// record that cannot be written in full, too). Bad options, a script that is
// no regular file or cannot be read, a port that cannot be bound, a port file
// that cannot be written: a message on stderr and exit 2.
// Nothing goes to stdout but the usage text that --help asks for; log lines
// that cannot be written are dropped. SIGTERM or SIGINT before it listens,
// while the port file waits for its reader, or in script mode once the
// connection is done, ends it as these signals do.
#include <fcntl.h>
#include <linux/magic.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "sim/Behaviour.h"
#include "sim/Errno.h"
#include "sim/Fd.h"
#include "sim/Script.h"
#include "sim/ScriptedPeer.h"

namespace tandrel::sim {
namespace {

constexpr char kUsage[] =
    "usage: velkord-sim [options]\n"
    "  --port N            listen on 127.0.0.1:N (default 7474; 0 picks a free port)\n"
    "  --port-file PATH    once listening, write the port and a newline to PATH\n"
    "  --time-scale F      real seconds per protocol second (default 1)\n"
    "  --busy NUMBER       calls to NUMBER find it busy (repeatable)\n"
    "  --no-answer NUMBER  calls to NUMBER are not answered (repeatable)\n"
    "  --talk-time S       seconds until an answered callee hangs up (default 30)\n"
    "  --job-time S        seconds until a job is done (default 2)\n"
    "  --script FILE       serve one connection by this script, then exit 0 if\n"
    "                      the client kept to it, 1 if not\n"
    "  --record FILE       with --script: write every byte received to FILE\n"
    "  --stdin-stop        also stop at the end of standard input\n"
    "  --verbose           log every line in and out on stderr\n"
    "  --help              show this text\n"
    "A command line longer than 4 MiB (4194304 bytes) is answered with an error\n"
    "and ends its connection. A PATH of --port-file that is a FIFO, a device or\n"
    "an open descriptor (/dev/stdout, /dev/fd/N) is written in place; a file is\n"
    "replaced whole, at the end of its symbolic links.\n";
static_assert(sim::Behaviour::kLongestLine == 4194304, "the usage text states the bound");

constexpr auto kScriptLinger = std::chrono::seconds(1);
// Each step of a script is bounded by itself; this only has to be longer.
constexpr auto kScriptTimeout = std::chrono::hours(24);

struct Settings {
  uint16_t port = 7474;
  std::string portFile;
  std::string script;
  std::string record;
  bool stdinStop = false;
  sim::Behaviour::Options behaviour;
};

double ParseSeconds(const std::string& option, const char* text) {
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(text, &end);
  if (*text == '\0' || *end != '\0' || errno != 0 || !std::isfinite(value) || value < 0) {
    throw std::invalid_argument(option + " needs a number of seconds, not \"" + text + "\"");
  }
  return value;
}

uint16_t ParsePort(const char* text) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 || value > 65535) {
    throw std::invalid_argument(std::string("--port needs a number from 0 to 65535, not \"") +
                                text + "\"");
  }
  return static_cast<uint16_t>(value);
}

// Throws std::invalid_argument for a bad command line; exits for --help.
Settings ParseArguments(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 == argc) throw std::invalid_argument(option + " needs a value");
      return argv[++i];
    };
    if (option == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (option == "--port") {
      settings.port = ParsePort(value());
    } else if (option == "--port-file") {
      settings.portFile = value();
    } else if (option == "--time-scale") {
      settings.behaviour.timeScale = ParseSeconds(option, value());
    } else if (option == "--busy") {
      settings.behaviour.busy.insert(value());
    } else if (option == "--no-answer") {
      settings.behaviour.noAnswer.insert(value());
    } else if (option == "--talk-time") {
      settings.behaviour.talkTime = ParseSeconds(option, value());
    } else if (option == "--job-time") {
      settings.behaviour.jobTime = ParseSeconds(option, value());
    } else if (option == "--script") {
      settings.script = value();
    } else if (option == "--record") {
      settings.record = value();
    } else if (option == "--stdin-stop") {
      settings.stdinStop = true;
    } else if (option == "--verbose") {
      settings.behaviour.verbose = true;
    } else {
      throw std::invalid_argument("unknown option " + option);
    }
  }
  if (!settings.record.empty() && settings.script.empty()) {
    throw std::invalid_argument("--record needs --script");
  }
  return settings;
}

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Where the port file at `path` is written: at the end of its symbolic links,
// so that they stay; empty when the last link is one of /proc for an open
// descriptor (as /dev/stdout and /dev/fd/N lead to), which stands for that
// descriptor's file and not for a name.
std::string LinkTarget(const std::string& path) {
  std::string name = path;
  // The kernel's own bound on a chain of links.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return name;
    const std::string directory = std::filesystem::path(name).parent_path().string();
    struct statfs where {};
    if (::statfs(directory.empty() ? "." : directory.c_str(), &where) == 0 &&
        where.f_type == PROC_SUPER_MAGIC) {
      return "";
    }
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(name.c_str(), target.data(), target.size());
    if (n < 0) ThrowErrno("cannot write " + path);
    target.resize(static_cast<size_t>(n));
    name = target.front() == '/' || directory.empty() ? target : directory + "/" + target;
  }
  errno = ELOOP;
  ThrowErrno("cannot write " + path);
}

// Writes all of `text` to `fd`; false with errno set when it cannot.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A FIFO, a device or an open descriptor's file is written where it is, a
// file at its end: its reader holds it open. Opening a FIFO waits for its
// reader, and a device may wait too, so the stop signals are let through
// meanwhile: one ends the run as it would have before it listened.
void WriteInPlace(const std::string& path, std::string_view text) {
  sigset_t set = StopSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  sim::Fd out(::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC));
  const bool written = out && WriteAll(out.get(), text);
  const int error = errno;
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  errno = error;
  if (!written) ThrowErrno("cannot write " + path);
}

// A file, or a new one, is written under a name of its own beside it,
// created exclusively so that nothing else there is touched, and renamed
// over it: whoever waits for the file never reads half of it.
void ReplaceWhole(const std::string& path, const std::string& name, std::string_view text) {
  sim::Fd out;
  std::string partial;
  for (unsigned attempt = 0; !out; ++attempt) {
    partial = name + ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    out.reset(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    // One left by an earlier run of the same number: the next name.
    if (!out && (errno != EEXIST || attempt == 100)) ThrowErrno("cannot write " + path);
  }
  if (!WriteAll(out.get(), text)) {
    const int error = errno;
    ::unlink(partial.c_str());
    errno = error;
    ThrowErrno("cannot write " + path);
  }
  out.reset();
  if (::rename(partial.c_str(), name.c_str()) != 0) {
    const int error = errno;
    ::unlink(partial.c_str());
    errno = error;
    ThrowErrno("cannot rename " + partial + " to " + name);
  }
}

void WritePortFile(const std::string& path, uint16_t port) {
  if (path.empty()) return;
  const std::string text = std::to_string(port) + "\n";
  const std::string name = LinkTarget(path);
  struct stat info {};
  if (name.empty() || (::stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode))) {
    WriteInPlace(path, text);
  } else {
    ReplaceWhole(path, name, text);
  }
}

std::string ReadFile(const std::string& path) {
  // Opened without waiting, which a FIFO would do for its writer; then only
  // a regular file is read. A directory reads as nothing, an empty script
  // that would wait for a client in vain; a FIFO or a device may never end.
  sim::Fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!file || ::fstat(file.get(), &info) != 0) ThrowErrno("cannot read " + path);
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    ThrowErrno("cannot read " + path);
  }
  if (!S_ISREG(info.st_mode)) {
    throw std::runtime_error("cannot read " + path + ": not a regular file");
  }
  std::string text;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(file.get(), chunk, sizeof chunk);
    if (n == 0) return text;
    if (n < 0 && errno != EINTR) ThrowErrno("cannot read " + path);
    if (n > 0) text.append(chunk, static_cast<size_t>(n));
  }
}

// Blocks SIGINT and SIGTERM in this thread and every thread it starts later,
// and returns a descriptor that reports them, so that they end the run
// through the normal path instead of killing the process. Only what cannot
// wait for ever may happen between this and WaitForEnd(): a blocked signal
// ends nothing.
sim::Fd StopSignals() {
  sigset_t set = StopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  sim::Fd fd(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!fd) ThrowErrno("signalfd");
  return fd;
}

// Once nothing watches `signals` any more, a stop signal kills this process
// again, as it did before StopSignals(). One that WaitForEnd() saw has been
// acted on and is dropped first.
void ReleaseStopSignals(int signals) {
  signalfd_siginfo info;
  while (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
  }
  sigset_t set = StopSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// Waits for a stop signal, the end of standard input (when asked for) or
// `done` (when given) to become readable; true when it was `done`.
bool WaitForEnd(int signals, bool stdinStop, int done) {
  pollfd fds[3] = {{signals, POLLIN, 0}, {done, POLLIN, 0}, {stdinStop ? 0 : -1, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[0].revents != 0) return false;
    if (fds[1].revents != 0) return true;
    if (fds[2].revents != 0) {
      char discard[4096];
      ssize_t n = ::read(0, discard, sizeof discard);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return false;
    }
  }
}

int RunBehaviour(const Settings& settings) {
  sim::Behaviour server(settings.behaviour, settings.port);
  sim::Fd signals = StopSignals();
  WritePortFile(settings.portFile, server.port());
  server.start();
  WaitForEnd(signals.get(), settings.stdinStop, -1);
  server.stop();
  return 0;
}

int RunScript(const Settings& settings) {
  sim::ScriptedPeer peer(settings.port);
  sim::LoadScript(ReadFile(settings.script), peer);
  sim::Fd signals = StopSignals();
  WritePortFile(settings.portFile, peer.port());
  peer.start();
  // finish() blocks, so it runs aside while this thread watches for signals.
  sim::Fd done(::eventfd(0, EFD_CLOEXEC));
  if (!done) ThrowErrno("eventfd");
  // Held by the peer: a copy of what a client sent may not fit.
  const sim::ScriptedPeer::Result* finished = nullptr;
  std::thread finisher([&] {
    finished = &peer.finish(kScriptLinger, kScriptTimeout);
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(done.get(), &one, sizeof one);
  });
  if (!WaitForEnd(signals.get(), settings.stdinStop, done.get())) peer.abort();
  // The record may go to a FIFO or a pipe that nobody reads.
  ReleaseStopSignals(signals.get());
  finisher.join();
  const sim::ScriptedPeer::Result& result = *finished;
  if (!settings.record.empty()) {
    // What fits stays written, a record cut by a file size limit too.
    sim::Fd out(::open(settings.record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!out || !WriteAll(out.get(), result.received)) {
      std::fprintf(stderr, "velkord-sim: cannot write %s: %s\n", settings.record.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }
  if (!result.ok) {
    std::fprintf(stderr, "velkord-sim: %s\n", result.error.c_str());
    return 1;
  }
  return 0;
}

// The number of a closed standard stream would go to the first socket or
// file opened, and the log lines with it. On /dev/null they are lost and
// nothing more.
void OpenClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number, which is `fd` itself since those below it are open.
    [[maybe_unused]] int opened = ::open("/dev/null", O_RDWR);
  }
}

int Run(int argc, char** argv) {
  OpenClosedStandardStreams();
  // A log on a pipe whose reader has gone must not end the server: the lines
  // are lost, write() says so, and serving goes on. Sockets send with
  // MSG_NOSIGNAL in any case.
  std::signal(SIGPIPE, SIG_IGN);
  // A write beyond the file size limit fails with EFBIG as any failed write
  // does, with its message, instead of ending the process unexplained.
  std::signal(SIGXFSZ, SIG_IGN);
  // A line of many MiB must go back to the system once it is done with.
  // Left alone, the allocator raises its threshold for mapping a block of
  // its own to the size of each large block freed, up to 32 MiB, and keeps
  // the next lines' blocks below that in the thread's arena for good. A
  // fixed threshold also fixes the one for giving back an arena's free top,
  // which would follow at twice it: set alike, or each connection's buffer
  // would go back and be faulted in again.
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 2 * 1024 * 1024);
  Settings settings;
  try {
    settings = ParseArguments(argc, argv);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "velkord-sim: %s\n%s", e.what(), kUsage);
    return 2;
  }
  try {
    return settings.script.empty() ? RunBehaviour(settings) : RunScript(settings);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velkord-sim: %s\n", e.what());
    return 2;
  }
}

}  // namespace
}  // namespace tandrel::sim

int main(int argc, char** argv) { return tandrel::sim::Run(argc, argv); }
