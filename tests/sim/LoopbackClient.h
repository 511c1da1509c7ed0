// LoopbackClient is a plain blocking TCP client of 127.0.0.1 for the tests of
// the stand-in server. Every read waits at most the timeout given at
// construction (a receive timeout on the socket), so a fault shows as a
// wrong value, never as a hang. Writes never raise SIGPIPE.
//
// The constructor throws std::system_error when it cannot connect; nothing
// else throws. One thread at a time.
#ifndef TANDREL_TESTS_SIM_LOOPBACKCLIENT_H_
#define TANDREL_TESTS_SIM_LOOPBACKCLIENT_H_

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/Fd.h"
#include "sim/Loopback.h"
#include "tests/support/HangGuard.h"

namespace tandrel::sim::test {

class LoopbackClient {
 public:
  explicit LoopbackClient(uint16_t port, std::chrono::milliseconds timeout = guard::kClientRead)
      : fd_(ConnectLoopback(port, timeout)) {}

  // Sends all of `bytes`, as far as the connection takes them.
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  // The next line with its LF; less (without the LF) at the end of the
  // connection or the timeout.
  std::string readLine() {
    std::string line;
    char c;
    while (::recv(fd_.get(), &c, 1, 0) == 1) {
      line += c;
      if (c == '\n') break;
    }
    return line;
  }
  // Sends `command` and its LF; the next `answerLines` lines, joined.
  std::string exchange(const std::string& command, int answerLines = 1) {
    send(command + "\n");
    std::string answer;
    for (int i = 0; i < answerLines; ++i) answer += readLine();
    return answer;
  }
  // Everything up to the end of the connection; nothing when the timeout
  // passed first.
  std::optional<std::string> readToEnd() {
    std::string bytes;
    char chunk[65536];
    for (;;) {
      ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
      if (n == 0) return bytes;
      if (n < 0) return errno == ECONNRESET ? std::optional<std::string>(bytes) : std::nullopt;
      bytes.append(chunk, static_cast<size_t>(n));
    }
  }
  // Sends the end of the stream; reading goes on.
  void shutdownWrite() { ::shutdown(fd_.get(), SHUT_WR); }
  // Makes the close send a reset instead of the orderly end, as a client
  // that is killed may.
  void abort() {
    linger hard{1, 0};
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }

 private:
  Fd fd_;
};

}  // namespace tandrel::sim::test

#endif  // TANDREL_TESTS_SIM_LOOPBACKCLIENT_H_
