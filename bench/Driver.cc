// bench_driver: measures tandrelclient against the minimal clients of
// bench_minimal_client, side by side in one run, and prints one table.
//
//   bench_driver [--smoke] [--scratch DIR]
//                [--only call|upload|events|longline|standin] [--client PATH]
//
// --client measures another build of tandrelclient in place of this one's,
// for trying a change side by side with the minimal clients.
//
// Every run is a whole process against a scripted peer in this process that
// costs little: it answers from scripts held in memory and counts upload
// bodies through a large buffer without keeping them. A run whose exchange
// differs from the script, or that exits with another status than its own
// (0, or 1 for the report of an unreadable number), stops
// the benchmark with status 1, so the smoke mode (each measurement once, at
// the smallest size) checks the exchanges too; it asserts nothing about time.
// Upload files are made in the scratch directory (default: a new one under
// /tmp) and deleted again.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/Samples.h"
#include "bench/Spawner.h"
#include "sim/Fd.h"
#include "sim/ScriptedPeer.h"

namespace tandrel::bench {

namespace {

constexpr char kNumber[] = "+49 30 1234567";
constexpr size_t kMiB = 1024 * 1024;

struct Settings {
  bool smoke = false;
  std::string scratch;
  std::string only;  // one section alone, or all when empty
  std::string client = TANDREL_CLIENT_BINARY;
  int callRuns = 201;
  std::vector<std::pair<size_t, int>> uploads = {{1, 41}, {64, 11}, {256, 7}};  // MiB and runs
  int events = 100000;
  int eventRuns = 5;
};

std::string EventBlock(int type, int job, int tone, int reason) {
  return std::string("msisdn=") + kNumber +
         "\ncalled_msisdn=1234567\nid=12\ntype=" + std::to_string(type) +
         "\njobid=" + std::to_string(job) + "\ntone=" + std::to_string(tone) +
         "\nreason=" + std::to_string(reason) + "\nok\n";
}

// The benchmarks' words for the steps of the peer's script.
class Script {
 public:
  explicit Script(sim::ScriptedPeer& peer) : peer_(peer) {}

  Script& line(const std::string& text) {
    peer_.expectLine(text);
    return *this;
  }
  Script& answer(std::string bytes) {
    peer_.send(std::move(bytes));
    return *this;
  }
  Script& body(size_t size) {
    peer_.expectByteCount(size);
    return *this;
  }
  // The greeting and the answered call.
  Script& call() {
    peer_.greet(1);
    return line(std::string("call ") + kNumber + " 60").answer("ok=0\n");
  }
  // The last listen: a DONE event, then the hang-up.
  Script& done() {
    return line("listen 7").answer(EventBlock(3, 1, 0, 0)).line("hangup").answer("ok\n");
  }

 private:
  sim::ScriptedPeer& peer_;
};

using Scripter = std::function<void(Script&)>;

// Stands in a program's arguments for the port of the peer of each run.
constexpr char kPort[] = "{port}";

struct Program {
  std::string label;
  std::vector<std::string> argv;  // the path first; kPort for the port
  int exitStatus = 0;             // the status that the run must end with
};

// tandrelclient with `options`, calling kNumber at the peer's port.
Program Client(const Settings& settings, std::string label, std::vector<std::string> options) {
  options.insert(options.begin(), settings.client);
  options.insert(options.end(), {"-n", kNumber, "-p", kPort});
  return {std::move(label), std::move(options)};
}

// bench_minimal_client with `rest` after the port and the number.
Program Minimal(std::string label, std::vector<std::string> rest) {
  rest.insert(rest.begin(), {TANDREL_MINIMAL_BINARY, kPort, kNumber});
  return {std::move(label), std::move(rest)};
}

struct Figures {
  Samples wall, cpu, peak, faults;
};

// One run of `program` against a fresh peer that follows `scripter`; throws
// std::runtime_error when the exchange or the exit status is not the
// expected one.
void RunOnce(Spawner& spawner, const Program& program, const Scripter& scripter, Figures& out) {
  sim::ScriptedPeer peer;
  peer.setStepTimeout(std::chrono::seconds(20));
  Script script(peer);
  scripter(script);
  peer.start();
  std::vector<std::string> argv = program.argv;
  std::replace(argv.begin(), argv.end(), std::string(kPort), std::to_string(peer.port()));
  const Spawner::Usage usage = spawner.run(argv);
  const sim::ScriptedPeer::Result result = peer.finish();
  std::string fault;
  if (!result.ok) {
    fault = result.error;
  } else if (result.received != peer.expected() || result.counted != peer.expectedCount()) {
    fault = "the client sent bytes beyond the script";
  } else if (!WIFEXITED(usage.status) || WEXITSTATUS(usage.status) != program.exitStatus) {
    fault = "exit status " + std::to_string(WIFEXITED(usage.status) ? WEXITSTATUS(usage.status)
                                                                    : 128 + WTERMSIG(usage.status));
  }
  if (!fault.empty()) {
    throw std::runtime_error(program.label + ": " + fault + "\n" + spawner.errors());
  }
  out.wall.add(usage.wallSeconds);
  out.cpu.add(usage.cpuSeconds);
  out.peak.add(static_cast<double>(usage.peakKiB) * 1024);
  out.faults.add(static_cast<double>(usage.pageFaults));
}

// `runs` rounds, each running every program once, so that the machine's
// drifts touch them alike. The order changes from round to round (a fixed
// shuffle, the same in every benchmark run): a run inherits the state of
// memory that the run before it left, warm huge pages or cold ones, and no
// program should always follow the same one.
std::vector<Figures> Measure(Spawner& spawner, const std::vector<Program>& programs,
                             const Scripter& scripter, int runs) {
  std::vector<Figures> figures(programs.size());
  std::vector<size_t> order(programs.size());
  std::iota(order.begin(), order.end(), 0);
  std::mt19937 shuffler(20261215);
  for (int round = 0; round < runs; ++round) {
    std::shuffle(order.begin(), order.end(), shuffler);
    for (size_t i : order) RunOnce(spawner, programs[i], scripter, figures[i]);
  }
  return figures;
}

std::string Format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string Time(double seconds) {
  if (seconds >= 1) return Format("%.3g s", seconds);
  if (seconds >= 1e-3) return Format("%.3g ms", seconds * 1e3);
  return Format("%.3g us", seconds * 1e6);
}

std::string Spread(const Samples& samples) { return Format("±%.0f%%", samples.spread() * 100); }

std::string Timed(const Samples& samples, double scale = 1) {
  return Time(samples.median() * scale) + " " + Spread(samples);
}

std::string MiB(double bytes) { return Format("%.1f MiB", bytes / kMiB); }

std::string Ratio(double value) { return Format("%.2f", value); }

// Single runs judge nothing: a smoke run only shows that the exchanges work.
std::string Verdict(const Settings& settings, bool met) {
  return settings.smoke ? "not judged" : met ? "met" : "MISSED";
}

void Row(const std::vector<std::string>& cells, const std::vector<int>& widths) {
  std::string text;
  for (size_t i = 0; i < cells.size(); ++i) {
    text += cells[i];
    // Column widths count characters, and "±" takes two bytes.
    int shown = 0;
    for (unsigned char c : cells[i]) shown += (c & 0xC0) != 0x80;
    if (i + 1 < cells.size()) text += std::string(std::max(1, widths[i] - shown), ' ');
  }
  std::printf("%s\n", text.c_str());
}

void CallRun(Spawner& spawner, const Settings& settings) {
  const std::vector<Program> programs = {
      Client(settings, "tandrelclient -a call", {"-a", "call"}),
      Minimal("minimal client", {"call"}),
      Minimal("minimal, resolving", {"call", "resolve"}),
  };
  const Scripter hangsUp = [](Script& s) {
    s.call().line("listen 7").answer(EventBlock(1, 0, 0, 2));
  };
  const std::vector<Figures> f = Measure(spawner, programs, hangsUp, settings.callRuns);
  std::printf("\n1. A whole \"call\" run, the callee hangs up at the first listen (%d runs each)\n",
              settings.callRuns);
  const std::vector<int> w = {29, 18, 18, 12, 10};
  Row({"", "wall", "CPU", "page faults", "peak"}, w);
  for (size_t i = 0; i < programs.size(); ++i) {
    Row({programs[i].label, Timed(f[i].wall), Timed(f[i].cpu), Format("%.0f", f[i].faults.median()),
         MiB(f[i].peak.max())},
        w);
  }
  const double wall = f[0].wall.medianRatioTo(f[1].wall);
  const double cpu = f[0].cpu.medianRatioTo(f[1].cpu);
  Row({"ratio (goal <= 1.3)", Ratio(wall), Ratio(cpu),
       Ratio(f[0].faults.medianRatioTo(f[1].faults)), ""},
      w);
  // The second minimal client also looks the server up as tandrelclient
  // must; against it the ratio shows what is left beyond that lookup.
  Row({"ratio to minimal, resolving", Ratio(f[0].wall.medianRatioTo(f[2].wall)),
       Ratio(f[0].cpu.medianRatioTo(f[2].cpu)), Ratio(f[0].faults.medianRatioTo(f[2].faults)), ""},
      w);
  std::printf("goal: wall %s, CPU %s\n", Verdict(settings, wall <= 1.3).c_str(),
              Verdict(settings, cpu <= 1.3).c_str());
}

// A file of `mib` MiB whose bytes are not all alike, left in the page cache.
std::string MakeFile(const std::string& dir, size_t mib) {
  const std::string path = dir + "/upload-" + std::to_string(mib) + "MiB.wav";
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(kMiB);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + i / 4093);
  for (size_t i = 0; i < mib; ++i) {
    block[0] = static_cast<char>(i);
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
  return path;
}

void Uploads(Spawner& spawner, const Settings& settings) {
  std::printf(
      "\n2. The upload, \"-a play\": whole runs; throughput is the file's size over the median "
      "wall time\n");
  const std::vector<int> w = {10, 38, 17, 17, 8, 8, 12, 8, 8};
  Row({"size", "sender", "wall", "CPU", "MiB/s", "faults", "peak", "vs (a)", "vs (b)"}, w);
  for (const auto& [mib, runs] : settings.uploads) {
    const std::string path = MakeFile(settings.scratch, mib);
    const std::string name = std::filesystem::path(path).filename();
    const size_t size = mib * kMiB;
    const std::vector<Program> programs = {
        Client(settings, "tandrelclient -a play", {"-a", "play", "-f", path}),
        Minimal("(a) one buffer", {"whole", path}),
        Minimal("(a) one buffer, MADV_HUGEPAGE", {"huge", path}),
        Minimal("(a) huge pages, populated up front", {"populate", path}),
        Minimal("(a) one buffer, read 8 MiB at a time", {"pieces", path}),
        Minimal("(b) streaming 256 KiB pieces", {"stream", path}),
    };
    const Scripter upload = [&](Script& s) {
      s.call()
          .line("put " + name + " " + std::to_string(size))
          .body(size)
          .answer("ok\n")
          .line("play " + name)
          .answer("ok=1\n")
          .line("del " + name)
          .answer("ok\n")
          .done();
    };
    const std::vector<Figures> f = Measure(spawner, programs, upload, runs);
    std::filesystem::remove(path);
    // Throughput against (a) and (b): their wall time over this one's.
    const Samples& a = f[1].wall;
    const Samples& b = f.back().wall;
    for (size_t i = 0; i < programs.size(); ++i) {
      Row({i == 0 ? std::to_string(mib) + " MiB" : "", programs[i].label, Timed(f[i].wall),
           Timed(f[i].cpu), Format("%.0f", static_cast<double>(mib) / f[i].wall.median()),
           Format("%.0f", f[i].faults.median()), MiB(f[i].peak.max()),
           Ratio(a.medianRatioTo(f[i].wall)), Ratio(b.medianRatioTo(f[i].wall))},
          w);
    }
    const double limit = static_cast<double>(size + 4 * kMiB);
    std::printf("%*sgoals: tandrelclient vs (a) >= 0.9 %s, peak <= %s %s\n", w[0], "",
                Verdict(settings, a.medianRatioTo(f[0].wall) >= 0.9).c_str(), MiB(limit).c_str(),
                Verdict(settings, f[0].peak.max() <= limit).c_str());
  }
}

void EventLoop(Spawner& spawner, const Settings& settings) {
  const std::vector<Program> programs = {
      Client(settings, "tandrelclient -a call", {"-a", "call"}),
      Client(settings, "tandrelclient -a call -v", {"-v", "-a", "call"}),
      Minimal("minimal client", {"call"}),
      Minimal("minimal client, verbose", {"call", "verbose"}),
  };
  // Kinds that do not end a "call": TIMEOUT, INCOMING, DIALTONE "#", CONNECTED.
  const std::vector<std::string> blocks = {EventBlock(0, 0, 0, 0), EventBlock(2, 0, 0, 0),
                                           EventBlock(4, 0, 35, 0), EventBlock(5, 0, 0, 0)};
  const int events = settings.events;
  const Scripter many = [&](Script& s) {
    s.call();
    for (int i = 0; i < events; ++i) s.line("listen 7").answer(blocks[i % blocks.size()]);
    s.done();
  };
  const std::vector<Figures> f = Measure(spawner, programs, many, settings.eventRuns);
  std::printf(
      "\n3. The event loop: %d events that do not end a \"call\", then DONE (%d runs each)\n",
      events, settings.eventRuns);
  const std::vector<int> w = {26, 18, 18, 18, 10};
  Row({"", "wall", "CPU", "CPU per event", "ratio"}, w);
  const double perEvent = 1.0 / (events + 1);
  std::vector<double> ratios;
  for (size_t i = 0; i < programs.size(); ++i) {
    if (i < 2) ratios.push_back(f[i].cpu.medianRatioTo(f[i + 2].cpu));
    Row({programs[i].label, Timed(f[i].wall), Timed(f[i].cpu), Timed(f[i].cpu, perEvent),
         i < 2 ? Ratio(ratios[i]) : ""},
        w);
  }
  std::printf(
      "ratio: CPU time against the minimal client of the same verbosity; goal <= 1.3: quiet %s, "
      "verbose %s\n",
      Verdict(settings, ratios[0] <= 1.3).c_str(), Verdict(settings, ratios[1] <= 1.3).c_str());
}

// The call answered by "ok=" and a number longer than any integer: the
// client reads the line whole, then reports its NumberFormatException and
// exits with status 1; the minimal reader only reads the line.
void LongLine(Spawner& spawner, const Settings& settings) {
  const size_t mib = settings.smoke ? 1 : 64;
  const int runs = settings.smoke ? 1 : 5;
  Program client = Client(settings, "tandrelclient -a call", {"-a", "call"});
  client.exitStatus = 1;
  const std::vector<Program> programs = {client, Minimal("minimal reader", {"line"})};
  std::string answer = "ok=";
  answer.reserve(answer.size() + mib * kMiB + 1);
  for (size_t i = 0; i < mib * kMiB; ++i) answer += static_cast<char>('0' + i % 10);
  answer += '\n';
  const Scripter longAnswer = [&](Script& s) {
    s.answer("open=1\n").line(std::string("call ") + kNumber + " 60").answer(answer);
  };
  const std::vector<Figures> f = Measure(spawner, programs, longAnswer, runs);
  std::printf("\n4. A call answered by \"ok=\" and %zu MiB of digits (%d runs each)\n", mib, runs);
  const std::vector<int> w = {24, 18, 18, 12, 14};
  Row({"", "wall", "CPU", "peak", "peak / line"}, w);
  const double line = static_cast<double>(answer.size());
  for (size_t i = 0; i < programs.size(); ++i) {
    Row({programs[i].label, Timed(f[i].wall), Timed(f[i].cpu), MiB(f[i].peak.max()),
         Ratio(f[i].peak.max() / line)},
        w);
  }
  Row({"ratio", Ratio(f[0].wall.medianRatioTo(f[1].wall)), Ratio(f[0].cpu.medianRatioTo(f[1].cpu)),
       Ratio(f[0].peak.medianRatioTo(f[1].peak)), ""},
      w);
  const double limit = 3 * line + static_cast<double>(4 * kMiB);
  std::printf("goal: peak <= three lines and 4 MiB, %s: %s\n", MiB(limit).c_str(),
              Verdict(settings, f[0].peak.max() <= limit).c_str());
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one.empty() ? "?" : one;
}

// velkord-sim (the release build) as a process of its own, serving every
// connection of the stand-in section; SIGTERM ends it. The constructor and
// memory() throw std::runtime_error when it cannot be started or read.
class StandIn {
 public:
  explicit StandIn(const std::string& scratch) : portFile_(scratch + "/standin-port") {
    std::vector<std::string> args = {TANDREL_SIM_BINARY, "--port", "0", "--port-file", portFile_};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error(std::string("cannot start ") + argv[0]);
    }
    for (int i = 0; i < 2000 && port_ == 0; ++i) {
      std::ifstream in(portFile_);
      if (!(in >> port_)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (port_ == 0) throw std::runtime_error("velkord-sim wrote no port to " + portFile_);
  }
  ~StandIn() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove(portFile_);
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  uint16_t port() const { return port_; }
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
  // Stops it by SIGTERM; throws std::runtime_error unless it ends with 0.
  void stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      throw std::runtime_error("velkord-sim ended with status " + std::to_string(status));
    }
  }

 private:
  std::string portFile_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

// One blocking connection to the stand-in; every read and write is bounded
// so that a fault stops the benchmark instead of hanging it. Throws
// std::runtime_error for anything that is not the expected exchange.
class StandInClient {
 public:
  explicit StandInClient(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    timeval bound{20, 0};
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
    }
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
  std::string readLine() {
    std::string line;
    char c;
    while (::recv(fd_.get(), &c, 1, 0) == 1 && c != '\n') line += c;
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

// `count` short connections from four clients at once.
void ShortConnections(uint16_t port, int first, int count) {
  constexpr int kClients = 4;
  std::vector<std::thread> clients;
  std::vector<std::string> failures(kClients);
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      try {
        for (int i = first + c; i < first + count; i += kClients) ShortConnection(port, i);
      } catch (const std::exception& e) {
        failures[c] = e.what();
      }
    });
  }
  for (std::thread& client : clients) client.join();
  for (const std::string& failure : failures) {
    if (!failure.empty()) throw std::runtime_error("velkord-sim: " + failure);
  }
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

// One line of `mib` MiB ("hold" and its argument), then "close": by its
// answer the stand-in is done with the long line.
void LongLine(uint16_t port, size_t mib) {
  StandInClient client(port);
  const std::string piece(kMiB, 'x');
  client.send("hold ");
  for (size_t i = 0; i < mib; ++i) client.send(piece);
  client.send("\nclose\n");
  client.expect("ok=1\nok\n");
  client.expectEnd();
}

void StandInMemory(const Settings& settings) {
  const std::vector<int> marks =
      settings.smoke ? std::vector<int>{1000, 2000} : std::vector<int>{10000, 100000, 1000000};
  const int lines = settings.smoke ? 1000 : 1000000;
  const size_t lineMiB = settings.smoke ? 1 : 200;
  std::printf(
      "\n5. The stand-in velkord-sim as a process of its own: its resident memory (VmRSS) and "
      "peak (VmHWM) as the load grows\n");
  const std::vector<int> w = {50, 12, 12, 10};
  Row({"after", "VmRSS", "VmHWM", "time"}, w);
  StandIn standIn(settings.scratch);
  auto show = [&](const std::string& label, double seconds) {
    auto [rss, hwm] = standIn.memory();
    Row({label, MiB(rss), MiB(hwm), seconds < 0 ? "" : Time(seconds)}, w);
    std::fflush(stdout);
    return rss;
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
    const double seconds = timed([&] { ShortConnections(standIn.port(), done, mark - done); });
    done = mark;
    const double rss = show(std::to_string(mark) + " short connections", seconds);
    if (firstRss == 0) firstRss = rss;
  }
  show(std::to_string(lines) + " \"hold\" lines on one connection",
       timed([&] { ManyLines(standIn.port(), lines); }));
  const double lastRss = show(
      "4 lines of " + std::to_string(lineMiB) + " MiB, each on a closed connection", timed([&] {
        for (int i = 0; i < 4; ++i) LongLine(standIn.port(), lineMiB);
      }));
  standIn.stop();
  const double slack = 16 * kMiB;
  std::printf("goal: VmRSS at the end within %s of VmRSS after %d connections: %s\n",
              MiB(slack).c_str(), marks.front(),
              Verdict(settings, lastRss <= firstRss + slack).c_str());
}

}  // namespace

int Run(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--smoke") {
      settings.smoke = true;
    } else if (arg == "--scratch" && i + 1 < argc) {
      settings.scratch = argv[++i];
    } else if (arg == "--only" && i + 1 < argc) {
      settings.only = argv[++i];
    } else if (arg == "--client" && i + 1 < argc) {
      settings.client = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: bench_driver [--smoke] [--scratch DIR] [--only "
                   "call|upload|events|longline|standin] "
                   "[--client PATH]\n");
      return 2;
    }
  }
  bool ownScratch = false;
  if (settings.scratch.empty()) {
    char pattern[] = "/tmp/tandrel-bench-XXXXXX";
    if (!::mkdtemp(pattern)) {
      std::perror("mkdtemp");
      return 1;
    }
    settings.scratch = pattern;
    ownScratch = true;
  }
  if (settings.smoke) {
    settings.callRuns = 1;
    settings.uploads = {{1, 1}};
    settings.events = 1000;
    settings.eventRuns = 1;
  }
  int status = 0;
  try {
    // First of all: the launcher must be forked while this process is small.
    Spawner spawner(settings.scratch + "/stderr.txt");
    std::printf(
        "tandrelclient benchmarks%s: %ld cores, load average %s; medians, spread ± is half "
        "the interquartile range; ratios are medians of the ratios within each round\n",
        settings.smoke ? " (smoke: each once, smallest size)" : "", ::sysconf(_SC_NPROCESSORS_ONLN),
        LoadAverage().c_str());
    std::fflush(stdout);
    const auto wanted = [&](const char* section) {
      return settings.only.empty() || settings.only == section;
    };
    if (wanted("call")) CallRun(spawner, settings);
    std::fflush(stdout);
    if (wanted("upload")) Uploads(spawner, settings);
    std::fflush(stdout);
    if (wanted("events")) EventLoop(spawner, settings);
    std::fflush(stdout);
    if (wanted("longline")) LongLine(spawner, settings);
    std::fflush(stdout);
    if (wanted("standin")) StandInMemory(settings);
  } catch (const std::exception& failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "bench_driver: %s\n", failure.what());
    status = 1;
  }
  std::filesystem::remove(settings.scratch + "/stderr.txt");
  if (ownScratch) std::filesystem::remove_all(settings.scratch);
  return status;
}

}  // namespace tandrel::bench

int main(int argc, char** argv) { return tandrel::bench::Run(argc, argv); }
