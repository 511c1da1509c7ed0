// The stand-in velkord-sim as a process of its own: its resident memory as
// the load of short connections, many lines and long lines grows.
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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/Sections.h"
#include "bench/Table.h"
#include "sim/Fd.h"

namespace tandrel::bench {

namespace {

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

}  // namespace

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

}  // namespace tandrel::bench
