// A program that uses the library may install signal handlers without
// SA_RESTART; a signal during connect() must not cost it the connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client/Failures.h"
#include "client/SimpleCapi.h"
#include "gtest/gtest.h"
#include "sim/Fd.h"
#include "sim/Loopback.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LocalPort.h"

namespace tandrel {
namespace {

void Ignore(int) {}

TEST(InterruptedConnect, ConnectsOnceTheServerAccepts) {
  // A backlog of 0, which no ready-made listener has: two pending connections
  // fill it, so the next connect() waits.
  const e2e::LocalPort port(e2e::LocalPort::Mode::kRefusing);
  const int listener = port.descriptor();
  ASSERT_EQ(::listen(listener, 0), 0) << std::strerror(errno);
  const sockaddr_in address = sim::LoopbackAddress(static_cast<uint16_t>(std::stoi(port.port())));
  sim::Fd fillers[2];
  for (sim::Fd& fd : fillers) {
    fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(fd) << std::strerror(errno);
    const int connected =
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ASSERT_TRUE(connected == 0 || errno == EINPROGRESS) << std::strerror(errno);
  }

  struct sigaction action {};
  action.sa_handler = Ignore;  // no SA_RESTART: connect() sees EINTR
  struct sigaction previous;
  ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0) << std::strerror(errno);
  itimerval timer{{0, 0}, {0, 100'000}};
  EXPECT_EQ(::setitimer(ITIMER_REAL, &timer, nullptr), 0) << std::strerror(errno);

  // Every connection accepted gets the greeting and stays open, whichever of
  // the three is the client's; the accepting stops once the client is
  // through, or at the hang guard.
  std::vector<sim::Fd> accepted;
  std::atomic<bool> connected{false};
  std::thread server([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto deadline = std::chrono::steady_clock::now() + guard::kPeerStep;
    while (!connected && std::chrono::steady_clock::now() < deadline) {
      pollfd waiting{listener, POLLIN, 0};
      if (::poll(&waiting, 1, 100) <= 0) continue;
      sim::Fd connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection) {
        // The listener does not block: a connection given up on in between
        // leaves nothing to accept.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) continue;
        ADD_FAILURE() << "accept: " << std::strerror(errno);
        return;
      }
      EXPECT_EQ(::send(connection.get(), "open=7\n", 7, MSG_NOSIGNAL), 7) << std::strerror(errno);
      accepted.push_back(std::move(connection));
    }
  });
  int32_t line = 0;
  std::string failure;
  try {
    line = SimpleCapi("127.0.0.1", ntohs(address.sin_port)).line();
  } catch (const Failure& f) {
    failure = f.description();
  }
  connected = true;
  server.join();
  EXPECT_EQ(::sigaction(SIGALRM, &previous, nullptr), 0) << std::strerror(errno);

  EXPECT_EQ(failure, "");
  EXPECT_EQ(line, 7);
}

}  // namespace
}  // namespace tandrel
