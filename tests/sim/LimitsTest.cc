// velkord-sim at its limits, as a process of its own: what --port-file does
// with each kind of path, the bound on a command line, memory that runs out
// while a connection is served, and a limit on the size of files.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/sim/LoopbackClient.h"
#include "tests/sim/SimProcess.h"
#include "tests/support/HangGuard.h"
#include "tests/support/ScratchDir.h"

namespace tandrel::sim {
namespace {

using std::chrono::milliseconds;
using test::Await;
using test::kSim;
using test::LoopbackClient;
using test::PortFrom;
using test::ReadFile;
using test::SimProcess;
using test::TempPath;

constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kLongestLine = 4194304;
const std::string kTooLong = "error: line longer than 4194304 bytes\n";

// The names in directory `path`.
std::set<std::string> Names(const std::string& path) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The first line that comes from `fd` (non-blocking), waiting a bounded time.
std::string LineFrom(int fd) {
  std::string line;
  Await([&] {
    for (char c; (line.empty() || line.back() != '\n') && ::read(fd, &c, 1) == 1;) line += c;
    return !line.empty() && line.back() == '\n';
  });
  return line;
}

// The bytes of the file at `path` once they are no longer `before`, waiting
// a bounded time for a whole line.
std::string ChangedFrom(const std::string& path, const std::string& before) {
  std::string text;
  Await([&] {
    text = ReadFile(path);
    return text != before && !text.empty() && text.back() == '\n';
  });
  return text;
}

struct PortFileRun {
  std::string dir;  // the case's own directory
  int fd = -1;      // a descriptor that the case reads or checks, if any
  int given = -1;   // a descriptor for the child alone, closed here once it runs
};

TEST(VelkordSimLimitsTest, WritesThePortFileWhereverItsPathLeads) {
  const struct {
    const char* name;
    // Makes what is at the path beforehand; the --port-file argument.
    std::function<std::string(PortFileRun&)> make;
    // Reads the port while the stand-in runs.
    std::function<std::string(PortFileRun&)> read;
    // Checks the directory afterwards; `port` is the port line read.
    std::function<void(PortFileRun&, const std::string& port)> check;
  } cases[] = {
      {"a new path", [](PortFileRun& r) { return r.dir + "/port"; },
       [](PortFileRun& r) { return ChangedFrom(r.dir + "/port", ""); },
       [](PortFileRun& r, const std::string& port) {
         EXPECT_EQ(Names(r.dir), std::set<std::string>({"port"}));
         EXPECT_EQ(ReadFile(r.dir + "/port"), port);
       }},
      {"a regular file, and one named as the old partial file",
       [](PortFileRun& r) {
         std::ofstream(r.dir + "/port") << "stale\n";
         std::ofstream(r.dir + "/port.partial") << "keep\n";
         return r.dir + "/port";
       },
       [](PortFileRun& r) { return ChangedFrom(r.dir + "/port", "stale\n"); },
       [](PortFileRun& r, const std::string& port) {
         EXPECT_EQ(Names(r.dir), std::set<std::string>({"port", "port.partial"}));
         EXPECT_EQ(ReadFile(r.dir + "/port"), port);
         EXPECT_EQ(ReadFile(r.dir + "/port.partial"), "keep\n");
       }},
      {"a FIFO that the test reads",
       [](PortFileRun& r) {
         const std::string fifo = r.dir + "/fifo";
         EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         r.fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         return fifo;
       },
       [](PortFileRun& r) { return LineFrom(r.fd); },
       [](PortFileRun& r, const std::string&) {
         EXPECT_EQ(Names(r.dir), std::set<std::string>({"fifo"}));
         struct stat info {};
         EXPECT_EQ(::lstat((r.dir + "/fifo").c_str(), &info), 0);
         EXPECT_TRUE(S_ISFIFO(info.st_mode));
       }},
      {"a symlink to a regular file",
       [](PortFileRun& r) {
         std::ofstream(r.dir + "/target") << "stale\n";
         std::filesystem::create_symlink("target", r.dir + "/link");
         return r.dir + "/link";
       },
       [](PortFileRun& r) { return ChangedFrom(r.dir + "/target", "stale\n"); },
       [](PortFileRun& r, const std::string& port) {
         EXPECT_EQ(Names(r.dir), std::set<std::string>({"link", "target"}));
         EXPECT_EQ(std::filesystem::read_symlink(r.dir + "/link"), "target");
         EXPECT_EQ(ReadFile(r.dir + "/target"), port);
       }},
      {"a symlink to nothing yet",
       [](PortFileRun& r) {
         std::filesystem::create_symlink("target", r.dir + "/link");
         return r.dir + "/link";
       },
       [](PortFileRun& r) { return ChangedFrom(r.dir + "/target", ""); },
       [](PortFileRun& r, const std::string& port) {
         EXPECT_EQ(Names(r.dir), std::set<std::string>({"link", "target"}));
         EXPECT_EQ(std::filesystem::read_symlink(r.dir + "/link"), "target");
         EXPECT_EQ(ReadFile(r.dir + "/target"), port);
       }},
      {"/dev/fd/N of a pipe",
       [](PortFileRun& r) {
         int ends[2];
         EXPECT_EQ(::pipe(ends), 0);
         // The reading end is the test's alone; the writing end goes to the child.
         ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
         ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
         r.fd = ends[0];
         r.given = ends[1];
         return "/dev/fd/" + std::to_string(ends[1]);
       },
       [](PortFileRun& r) { return LineFrom(r.fd); },
       [](PortFileRun& r, const std::string&) { EXPECT_TRUE(Names(r.dir).empty()); }},
      {"/dev/fd/N of a file that holds a log",
       [](PortFileRun& r) {
         std::ofstream(r.dir + "/log") << "log\n";
         r.fd = ::open((r.dir + "/log").c_str(), O_WRONLY | O_APPEND);
         return "/dev/fd/" + std::to_string(r.fd);
       },
       [](PortFileRun& r) { return ChangedFrom(r.dir + "/log", "log\n").substr(4); },
       [](PortFileRun& r, const std::string& port) {
         EXPECT_EQ(Names(r.dir), std::set<std::string>({"log"}));
         EXPECT_EQ(ReadFile(r.dir + "/log"), "log\n" + port);
         // Written through the descriptor, not replaced under it.
         struct stat named {
         }, held{};
         EXPECT_EQ(::stat((r.dir + "/log").c_str(), &named), 0);
         EXPECT_EQ(::fstat(r.fd, &held), 0);
         EXPECT_EQ(named.st_ino, held.st_ino);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::ScratchDir dir;
    PortFileRun run{dir.path()};
    const std::string path = c.make(run);
    std::vector<std::string> args = {kSim, "--port", "0", "--port-file", path, "--stdin-stop"};
    std::string port;
    {
      SimProcess sim(args);
      if (run.given >= 0) ::close(run.given);
      port = c.read(run);
      ASSERT_FALSE(port.empty());
      ASSERT_EQ(port.back(), '\n');
      LoopbackClient client(static_cast<uint16_t>(std::stoi(port)));
      EXPECT_EQ(client.readLine(), "open=1\n");
      sim.closeStdin();
      EXPECT_EQ(sim.waitExit(), 0);
    }
    c.check(run, port);
    if (run.fd >= 0) ::close(run.fd);
  }
}

TEST(VelkordSimLimitsTest, AStopSignalEndsItWhileThePortFileWaitsForAReader) {
  e2e::ScratchDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  SimProcess sim({kSim, "--port", "0", "--port-file", fifo});
  EXPECT_TRUE(sim.awaitOpen());
  sim.signal(SIGTERM);
  EXPECT_EQ(sim.waitExit(), 128 + SIGTERM);
  struct stat info {};
  EXPECT_EQ(::lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// "hold", its argument and the line end, CR LF if `cr`: `length` bytes in
// all before the LF.
std::string HoldLine(size_t length, bool cr = false) {
  return "hold " + std::string(length - 5 - (cr ? 1 : 0), 'x') + (cr ? "\r\n" : "\n");
}

TEST(VelkordSimLimitsTest, AnswersALineOverTheBoundOnceAndEndsItsConnection) {
  const struct {
    const char* name;
    std::string sent;
    std::string answers;  // all that the connection brings, to its end
  } cases[] = {
      {"at the bound", HoldLine(kLongestLine) + "close\n", "ok=1\nok\n"},
      {"at the bound with CR LF", HoldLine(kLongestLine, true) + "close\n", "ok=1\nok\n"},
      {"just over by its CR", HoldLine(kLongestLine + 1, true) + "hold\n", kTooLong},
      {"just over", HoldLine(kLongestLine + 1) + "hold\n", kTooLong},
      {"far over, with no line end", std::string(64 * kMiB, 'x'), kTooLong},
  };
  const std::string portFile = TempPath("port");
  const std::string errors = TempPath("errors");
  SimProcess sim({kSim, "--port", "0", "--port-file", portFile, "--time-scale", "0"}, errors);
  const uint16_t port = PortFrom(portFile);
  std::string log;
  int line = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackClient client(port);
    EXPECT_EQ(client.readLine(), "open=" + std::to_string(++line) + "\n");
    client.send(c.sent);
    client.shutdownWrite();
    EXPECT_EQ(client.readToEnd(), c.answers);
    if (c.answers == kTooLong) {
      log += "velkord-sim: connection " + std::to_string(line) +
             " sent a line longer than 4194304 bytes, closed it\n";
    }
  }
  LoopbackClient after(port);
  EXPECT_EQ(after.readLine(), "open=" + std::to_string(++line) + "\n");
  EXPECT_EQ(after.exchange("call 123 60"), "ok=0\n");
  sim.signal(SIGTERM);
  EXPECT_EQ(sim.waitExit(), 0);
  EXPECT_EQ(ReadFile(errors), log);
  std::remove(errors.c_str());
}

// A field of /proc/<pid>/status in bytes ("VmSize", say); -1 if missing.
long long StatusBytes(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string key; in >> key;) {
    long long kib = 0;
    if (key == field + ":" && in >> kib) return kib * 1024;
  }
  return -1;
}

// Limits the data memory of the running child `pid` (its private writable
// mappings: the heap, every arena's pages as they are taken into use, the
// thread stacks) to what it has now and `room` more, or lifts that limit
// again (room < 0). An address-space limit would not do: a thread's arena
// grows inside a range reserved, and counted, beforehand. Only the soft limit
// changes, so that the child may have it back.
void LimitData(pid_t pid, long long room) {
  rlimit limit{};
  ASSERT_EQ(::prlimit(pid, RLIMIT_DATA, nullptr, &limit), 0);
  limit.rlim_cur =
      room < 0 ? limit.rlim_max : static_cast<rlim_t>(StatusBytes(pid, "VmData") + room);
  ASSERT_EQ(::prlimit(pid, RLIMIT_DATA, &limit, nullptr), 0);
}

// The threads of process `pid`.
int Threads(pid_t pid) {
  int count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    ++count;
  }
  return count;
}

// Waits a bounded time until process `pid` runs `count` threads.
bool AwaitThreads(pid_t pid, int count) {
  return Await([&] { return Threads(pid) == count; });
}

// The memory that one connection needs runs out: a connection that is served
// already, past its greeting, reading a long line, or a new one, which needs
// a thread. That connection alone ends; one served all along makes a call,
// and once there is memory again a new one is served.
TEST(VelkordSimLimitsTest, MemoryThatRunsOutEndsOneConnectionAlone) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit under a memory limit";
#endif
  const struct {
    const char* name;
    std::vector<std::string> options;
    bool served;       // whether the connection is greeted before the limit
    long long room;    // the memory left to take under the limit
    std::string sent;  // what it sends under the limit
    std::string log;
    std::string answers = "";  // all that it gets, to the end
  } cases[] = {
      {"reading a long line",
       {},
       true,
       2 * kMiB,
       HoldLine(3 * kMiB),
       "velkord-sim: no memory for connection 2, closed it: Cannot allocate memory\n"},
      // The next case's room, which holds the line itself.
      {"a long line that fits",
       {},
       true,
       8 * kMiB,
       "hold " + std::string(2 * kMiB, '\x01') + "\n",
       "",
       "ok=1\n"},
      // Room for the line, not for the log line that shows its bytes escaped.
      {"logging a long line",
       {"--verbose"},
       true,
       8 * kMiB,
       "hold " + std::string(2 * kMiB, '\x01') + "\n",
       "velkord-sim: [1] > open=1\\n\n"
       "velkord-sim: [1] < hold\n"
       "velkord-sim: [1] > ok=1\\n\n"
       "velkord-sim: [2] > open=2\\n\n"
       "velkord-sim: [2] < hold\n"
       "velkord-sim: [2] > ok=1\\n\n"
       "velkord-sim: no memory for connection 2, closed it: Cannot allocate memory\n"
       "velkord-sim: [1] < call 123 60\n"
       "velkord-sim: [1] > ok=0\\n\n"
       "velkord-sim: [1] < hangup\n"
       "velkord-sim: [1] > ok\\n\n"
       "velkord-sim: [3] > open=3\\n\n"
       "velkord-sim: [3] < hold\n"
       "velkord-sim: [3] > ok=1\\n\n"},
      {"a new connection, which needs a thread",
       {},
       false,
       2 * kMiB,
       "hold\n",
       "velkord-sim: no thread for a new connection, closed it: Resource temporarily "
       "unavailable\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string portFile = TempPath("port");
    const std::string errors = TempPath("errors");
    std::vector<std::string> args = {kSim,     "--port",       "0", "--port-file",
                                     portFile, "--time-scale", "0"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SimProcess sim(args, errors);
    const uint16_t port = PortFrom(portFile);
    LoopbackClient served(port);
    EXPECT_EQ(served.readLine(), "open=1\n");
    EXPECT_EQ(served.exchange("hold"), "ok=1\n");
    std::optional<LoopbackClient> hit;
    if (c.served) {
      hit.emplace(port);
      EXPECT_EQ(hit->readLine(), "open=2\n");
      EXPECT_EQ(hit->exchange("hold"), "ok=1\n");
    }
    LimitData(sim.pid(), c.room);
    if (!c.served) hit.emplace(port);
    hit->send(c.sent);
    hit->shutdownWrite();
    EXPECT_EQ(hit->readToEnd(), c.answers);
    EXPECT_EQ(served.exchange("call 123 60"), "ok=0\n");
    EXPECT_EQ(served.exchange("hangup"), "ok\n");
    LimitData(sim.pid(), -1);
    LoopbackClient next(port);
    EXPECT_EQ(next.readLine(), c.served ? "open=3\n" : "open=2\n");
    EXPECT_EQ(next.exchange("hold"), "ok=1\n");
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.waitExit(), 0);
    EXPECT_EQ(ReadFile(errors), c.log);
    std::remove(errors.c_str());
  }
}

// In script mode memory that runs out for what the client sends fails the
// run: status 1, the message, and the record of what came before.
TEST(VelkordSimLimitsTest, MemoryThatRunsOutFailsAScriptRun) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit under a memory limit";
#endif
  const std::string script = TempPath("script");
  const std::string record = TempPath("record");
  const std::string portFile = TempPath("port");
  const std::string errors = TempPath("errors");
  std::ofstream(script) << "send open=1\\n\nexpect call 1 60\nclose\n";
  SimProcess sim(
      {kSim, "--port", "0", "--port-file", portFile, "--script", script, "--record", record},
      errors);
  const uint16_t port = PortFrom(portFile);
  // The script's thread and the one that waits for its end; no more.
  ASSERT_TRUE(AwaitThreads(sim.pid(), 3));
  LimitData(sim.pid(), 2 * kMiB);
  const std::string sent = "call 1 60\n" + std::string(64 * kMiB, 'x');
  {
    LoopbackClient client(port);
    EXPECT_EQ(client.readLine(), "open=1\n");
    client.send(sent);
  }
  EXPECT_EQ(sim.waitExit(), 1);
  const std::string log = ReadFile(errors);
  std::smatch kept;
  ASSERT_TRUE(std::regex_match(
      log, kept,
      std::regex("velkord-sim: out of memory after ([0-9]+) bytes received, the rest dropped\n")))
      << log;
  const size_t received = std::stoul(kept[1]);
  EXPECT_GE(received, 10u);
  EXPECT_LT(received, sent.size());
  EXPECT_TRUE(ReadFile(record) == sent.substr(0, received)) << "the record of what came";
  for (const std::string& path : {script, record, errors}) std::remove(path.c_str());
}

// A limit on the size of files: what does not fit fails as a write does,
// with its reason, and what fits stays written.
TEST(VelkordSimLimitsTest, AFileSizeLimitFailsTheWriteThatOutgrowsIt) {
  constexpr rlim_t kLimit = 1000;
  auto limited = [](rlim_t bytes) {
    return [bytes] {
      rlimit limit{bytes, bytes};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    };
  };
  {
    SCOPED_TRACE("the record");
    const std::string script = TempPath("script");
    const std::string record = TempPath("record");
    const std::string portFile = TempPath("port");
    const std::string errors = TempPath("errors");
    std::string line = HoldLine(2000);
    line.pop_back();
    std::ofstream(script) << "send open=1\\n\nexpect " << line << "\nsend ok=1\\n\nclose\n";
    SimProcess sim(
        {kSim, "--port", "0", "--port-file", portFile, "--script", script, "--record", record},
        errors, limited(kLimit));
    {
      LoopbackClient client(PortFrom(portFile));
      EXPECT_EQ(client.readLine(), "open=1\n");
      client.send(line + "\n");
      EXPECT_EQ(client.readToEnd(), "ok=1\n");
    }
    EXPECT_EQ(sim.waitExit(), 1);
    EXPECT_EQ(ReadFile(errors), "velkord-sim: cannot write " + record + ": File too large\n");
    EXPECT_EQ(ReadFile(record), line.substr(0, kLimit));
    for (const std::string& path : {script, record, errors}) std::remove(path.c_str());
  }
  {
    SCOPED_TRACE("the port file, under a limit of 0");
    e2e::ScratchDir dir;
    const std::string portFile = dir.path() + "/port";
    // No file could take the message either: it comes through a FIFO.
    const std::string errors = TempPath("errors");
    ASSERT_EQ(::mkfifo(errors.c_str(), 0600), 0);
    const int reader = ::open(errors.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    SimProcess sim({kSim, "--port", "0", "--port-file", portFile}, errors, limited(0));
    EXPECT_EQ(LineFrom(reader), "velkord-sim: cannot write " + portFile + ": File too large\n");
    EXPECT_EQ(sim.waitExit(), 2);
    EXPECT_TRUE(Names(dir.path()).empty());
    ::close(reader);
    std::remove(errors.c_str());
  }
}

}  // namespace
}  // namespace tandrel::sim
