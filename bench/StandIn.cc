// The stand-in velkord-sim as a process of its own: its calls per second
// against a minimal server's, its resident memory as the load of short
// connections and many lines grows, its peak under long lines from clients
// at once, and the cost of an idle connection.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/Sections.h"
#include "bench/Table.h"
#include "sim/Fd.h"
#include "sim/Loopback.h"

namespace tandrel::bench {

namespace {

// A server as a process of its own, velkord-sim (the release build) or the
// minimal server, serving every connection of the stand-in section; SIGTERM
// ends it. The constructor and memory() throw std::runtime_error when it
// cannot be started or read.
class StandIn {
 public:
  // Starts `args` (the program's path first) and a file in `scratch` after
  // them, behind "--port-file" when `portOption` is set, and waits for the
  // port that the server writes to that file.
  StandIn(const std::string& scratch, std::vector<std::string> args, bool portOption)
      : portFile_(scratch + "/" + std::filesystem::path(args.front()).filename().string() +
                  "-port") {
    if (portOption) args.push_back("--port-file");
    args.push_back(portFile_);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Its log goes to a file beside, for log(), and not into the table.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error(std::string("cannot start ") + argv[0]);
    for (int i = 0; i < 2000 && port_ == 0; ++i) {
      std::ifstream in(portFile_);
      if (!(in >> port_)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (port_ == 0) throw std::runtime_error(args.front() + " wrote no port to " + portFile_);
  }
  ~StandIn() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove(portFile_);
    std::filesystem::remove(errors());
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  uint16_t port() const { return port_; }
  // What it wrote to its standard error stream so far.
  std::string log() const {
    std::ifstream in(errors());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // VmRSS and VmHWM, in bytes.
  std::pair<double, double> memory() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    double rss = -1, hwm = -1;
    for (std::string key; in >> key;) {
      if (key == "VmRSS:") in >> rss;
      if (key == "VmHWM:") in >> hwm;
    }
    if (rss < 0 || hwm < 0) throw std::runtime_error("no memory figures for velkord-sim");
    return {rss * 1024, hwm * 1024};
  }
  // Makes VmHWM start again from VmRSS.
  void resetPeak() const {
    std::ofstream out("/proc/" + std::to_string(pid_) + "/clear_refs");
    if (!(out << "5" << std::flush))
      throw std::runtime_error("cannot reset the peak of velkord-sim");
  }
  // Stops it by SIGTERM; throws std::runtime_error unless it ends with 0.
  // Its port file goes, so that the next server's is not mistaken for it.
  void stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    std::filesystem::remove(portFile_);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      throw std::runtime_error("a server ended with status " + std::to_string(status));
    }
  }

 private:
  std::string errors() const { return portFile_ + "-stderr"; }

  std::string portFile_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

// One blocking connection to a server; every read and write is bounded
// so that a fault stops the benchmark instead of hanging it. Throws
// std::runtime_error for anything that is not the expected exchange.
class StandInClient {
 public:
  explicit StandInClient(uint16_t port)
      : fd_(sim::ConnectLoopback(port, std::chrono::seconds(20))) {
    if (readLine().rfind("open=", 0) != 0) throw std::runtime_error("no greeting");
  }

  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("the stand-in took no more bytes");
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  // Reads exactly `bytes`.
  void expect(std::string_view bytes) {
    std::string got;
    while (got.size() < bytes.size()) {
      char chunk[65536];
      ssize_t n = ::recv(fd_.get(), chunk, std::min(sizeof chunk, bytes.size() - got.size()), 0);
      if (n <= 0) break;
      got.append(chunk, static_cast<size_t>(n));
    }
    if (got != bytes)
      throw std::runtime_error("the stand-in answered \"" + got.substr(0, 80) + "\"");
  }
  // Waits for the stand-in to end the connection.
  void expectEnd() {
    char c;
    if (::recv(fd_.get(), &c, 1, 0) != 0) throw std::runtime_error("the connection did not end");
  }
  // Leaves with a reset instead of the orderly end, as a client that is killed may.
  void abort() {
    linger hard{1, 0};
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }

 private:
  // The greeting: nothing follows it until the client speaks, so it may be
  // read in pieces without reading past its line.
  std::string readLine() {
    std::string line;
    char chunk[64];
    while (line.empty() || line.back() != '\n') {
      ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
      if (n <= 0) return "";
      line.append(chunk, static_cast<size_t>(n));
    }
    if (line.find('\n') + 1 != line.size()) throw std::runtime_error("bytes after the greeting");
    line.pop_back();
    return line;
  }

  sim::Fd fd_;
};

// One short connection of kind `i % 3`: a command and a reset, "close"
// answered and ended by the stand-in, or the greeting alone.
void ShortConnection(uint16_t port, int i) {
  StandInClient client(port);
  switch (i % 3) {
    case 0:
      client.send("hold\n");
      client.expect("ok=1\n");
      client.abort();
      break;
    case 1:
      client.send("close\n");
      client.expect("ok\n");
      client.expectEnd();
      break;
  }
}

// `count` connections from `clients` clients at once, connection(i) making
// the i-th of those numbered from `first`; the seconds they all took.
double Concurrently(int clients, int first, int count, const std::function<void(int)>& connection) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  std::vector<std::string> failures(static_cast<size_t>(clients));
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      try {
        for (int i = first + c; i < first + count; i += clients) connection(i);
      } catch (const std::exception& e) {
        failures[static_cast<size_t>(c)] = e.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failure : failures) {
    if (!failure.empty()) throw std::runtime_error("the server: " + failure);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `count` short connections from four clients at once; the seconds they took.
double ShortConnections(uint16_t port, int first, int count) {
  return Concurrently(4, first, count, [port](int i) { ShortConnection(port, i); });
}

// One call as tandrelclient -a call makes it when the callee hangs up at
// once: the greeting, "call" answered "ok=0", "listen 7" answered by the
// hang-up (the first event of the connection, so id 1), then the close.
void OneCall(uint16_t port) {
  static const std::string kCall = std::string("call ") + kNumber + " 60\n";
  static const std::string kHangup = std::string("msisdn=0\ncalled_msisdn=") + kNumber +
                                     "\nid=1\ntype=1\njobid=0\ntone=0\nreason=0\nok\n";
  StandInClient client(port);
  client.send(kCall);
  client.expect("ok=0\n");
  client.send("listen 7\n");
  client.expect(kHangup);
}

// `count` "hold" lines sent on one connection while their answers are read.
void ManyLines(uint16_t port, int count) {
  StandInClient client(port);
  std::string failure;
  std::thread sender([&] {
    try {
      const std::string chunk = [] {
        std::string lines;
        for (int i = 0; i < 10000; ++i) lines += "hold\n";
        return lines;
      }();
      for (int sent = 0; sent < count; sent += 10000) {
        client.send(std::string_view(chunk).substr(0, 5 * std::min(10000, count - sent)));
      }
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  for (int i = 0; i < count && failure.empty(); ++i) client.expect("ok=1\n");
  sender.join();
  if (!failure.empty()) throw std::runtime_error("velkord-sim: " + failure);
  client.send("close\n");
  client.expect("ok\n");
}

// One line of `mib` MiB ("hold" and its argument), more than the stand-in
// takes: it answers once that the line is too long and ends the connection.
void LongLine(uint16_t port, size_t mib) {
  StandInClient client(port);
  const std::string piece(kMiB, 'x');
  client.send("hold ");
  for (size_t i = 0; i < mib; ++i) client.send(piece);
  client.send("\n");
  client.expect("error: line longer than 4194304 bytes\n");
  client.expectEnd();
}

// Calls per second from kClients clients at once, velkord-sim against the
// minimal server, in rounds that alternate which goes first.
void CallsPerSecond(const Settings& settings) {
  constexpr int kClients = 8;
  const int rounds = settings.smoke ? 1 : 5;
  const int calls = settings.smoke ? 16 : 4000;
  std::printf(
      "calls per second from %d clients at once, %d rounds of %d calls each; a call is one "
      "connection: the greeting, \"call\" answered \"ok=0\", \"listen 7\" answered by the "
      "callee's hang-up, the client's close, as tandrelclient -a call makes it; velkord-sim with "
      "--time-scale 0, so that nothing waits\n",
      kClients, rounds, calls);
  StandIn sim(settings.scratch, {TANDREL_SIM_BINARY, "--port", "0", "--time-scale", "0"}, true);
  StandIn floor(settings.scratch, {TANDREL_MINIMAL_SERVER_BINARY}, false);
  StandIn* servers[] = {&sim, &floor};
  Samples rates[2];
  for (int round = -1; round < rounds; ++round) {
    for (int k = 0; k < 2; ++k) {
      const int which = (k + round + 2) % 2;
      const uint16_t port = servers[which]->port();
      // Round -1 only warms both up.
      const int count = round < 0 ? calls / 10 + 1 : calls;
      const double seconds = Concurrently(kClients, 0, count, [port](int) { OneCall(port); });
      if (round >= 0) rates[which].add(count / seconds);
    }
  }
  sim.stop();
  floor.stop();
  const std::vector<int> w = {50, 14};
  Row({"", "calls/s"}, w);
  Row({"velkord-sim", Format("%.0f", rates[0].median()) + " " + Spread(rates[0])}, w);
  Row({"minimal server, a thread per connection",
       Format("%.0f", rates[1].median()) + " " + Spread(rates[1])},
      w);
  const double ratio = rates[0].medianRatioTo(rates[1]);
  Row({"ratio (goal >= 0.77: time per call <= 1.3)", Ratio(ratio)}, w);
  std::printf("goal: %s\n", Verdict(settings, ratio >= 0.77).c_str());
}

// The stand-in's resident memory as the load grows; its peak while four
// clients send lines far over its bound at once, and what a connection that
// only holds its greeting costs.
void Memory(const Settings& settings) {
  const std::vector<int> marks =
      settings.smoke ? std::vector<int>{1000, 2000} : std::vector<int>{10000, 100000, 1000000};
  const int lines = settings.smoke ? 1000 : 1000000;
  const size_t lineMiB = settings.smoke ? 8 : 300;
  const int idle = settings.smoke ? 20 : 600;
  const double peakGoal = 160 * kMiB;
  const double idleGoal = 64 * 1024;
  std::printf("\nits resident memory (VmRSS) and peak (VmHWM) as the load grows\n");
  const std::vector<int> w = {64, 12, 12, 10};
  Row({"after", "VmRSS", "VmHWM", "time"}, w);
  // Time scale 0 for the call at the end, so that its callee hangs up at once.
  StandIn standIn(settings.scratch, {TANDREL_SIM_BINARY, "--port", "0", "--time-scale", "0"}, true);
  auto show = [&](const std::string& label, double seconds) {
    auto [rss, hwm] = standIn.memory();
    Row({label, MiB(rss), MiB(hwm), seconds < 0 ? "" : Time(seconds)}, w);
    std::fflush(stdout);
    return std::pair{rss, hwm};
  };
  auto timed = [](const std::function<void()>& load) {
    const auto start = std::chrono::steady_clock::now();
    load();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  show("start", -1);
  int done = 0;
  double firstRss = 0;
  for (int mark : marks) {
    const double seconds = ShortConnections(standIn.port(), done, mark - done);
    done = mark;
    const double rss = show(std::to_string(mark) + " short connections", seconds).first;
    if (firstRss == 0) firstRss = rss;
  }
  show(std::to_string(lines) + " \"hold\" lines on one connection",
       timed([&] { ManyLines(standIn.port(), lines); }));
  // VmHWM from here on is the peak of the long lines alone.
  standIn.resetPeak();
  const double seconds = Concurrently(4, 0, 4, [&](int) { LongLine(standIn.port(), lineMiB); });
  OneCall(standIn.port());
  // Each long line is logged once, in a line of its own.
  const std::string log = standIn.log();
  if (std::count(log.begin(), log.end(), '\n') != 4 ||
      log.find(" sent a line longer than 4194304 bytes, closed it\n") == std::string::npos) {
    throw std::runtime_error("velkord-sim logged \"" + log.substr(0, 400) + "\"");
  }
  const auto [lastRss, longPeak] =
      show("4 lines of " + std::to_string(lineMiB) + " MiB at once, then a call (goal: peak < " +
               Format("%.0f MiB)", peakGoal / kMiB),
           seconds);
  standIn.stop();
  // A stand-in of its own, so that nothing that the loads above left behind
  // is counted.
  StandIn fresh(settings.scratch, {TANDREL_SIM_BINARY, "--port", "0"}, true);
  std::vector<StandInClient> held;
  held.reserve(static_cast<size_t>(idle));
  const double before = fresh.memory().first;
  for (int i = 0; i < idle; ++i) held.emplace_back(fresh.port());
  // Each greeted connection's thread goes on to wait for its first line.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const double rss = fresh.memory().first;
  const double perIdle = (rss - before) / idle;
  Row({std::to_string(idle) + " connections holding only their greeting (new stand-in)", MiB(rss),
       "", ""},
      w);
  Row({"  resident per connection (goal <= " + Format("%.0f KiB)", idleGoal / 1024),
       Format("%.1f KiB", perIdle / 1024), "", ""},
      w);
  held.clear();
  fresh.stop();
  const double slack = 16 * kMiB;
  std::printf(
      "goals: peak of the long lines < %s: %s; resident per idle connection <= %s: "
      "%s; VmRSS after the long lines within %s of VmRSS after %d connections: %s\n",
      Format("%.0f MiB", peakGoal / kMiB).c_str(), Verdict(settings, longPeak < peakGoal).c_str(),
      Format("%.0f KiB", idleGoal / 1024).c_str(), Verdict(settings, perIdle <= idleGoal).c_str(),
      MiB(slack).c_str(), marks.front(), Verdict(settings, lastRss <= firstRss + slack).c_str());
}

}  // namespace

void StandInFigures(const Settings& settings) {
  std::printf("\n5. The stand-in velkord-sim as a process of its own\n");
  CallsPerSecond(settings);
  std::fflush(stdout);
  Memory(settings);
}

}  // namespace tandrel::bench
