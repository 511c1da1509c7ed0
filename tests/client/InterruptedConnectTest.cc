// A program that uses the library may install signal handlers without
// SA_RESTART; a signal during connect() must not cost it the connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "client/Failures.h"
#include "client/SimpleCapi.h"
#include "gtest/gtest.h"
#include "tests/support/HangGuard.h"

namespace tandrel {
namespace {

void Ignore(int) {}

int Listen(sockaddr_in* address) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  *address = {};
  address->sin_family = AF_INET;
  address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof *address;
  ::bind(fd, reinterpret_cast<sockaddr*>(address), length);
  ::listen(fd, 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(address), &length);
  return fd;
}

TEST(InterruptedConnect, ConnectsOnceTheServerAccepts) {
  sockaddr_in address;
  const int listener = Listen(&address);
  // Two pending connections fill a backlog of 0, so the next connect() waits.
  int fillers[2];
  for (int& fd : fillers) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }

  struct sigaction action {};
  action.sa_handler = Ignore;  // no SA_RESTART: connect() sees EINTR
  struct sigaction previous;
  ::sigaction(SIGALRM, &action, &previous);
  itimerval timer{{0, 0}, {0, 100'000}};
  ::setitimer(ITIMER_REAL, &timer, nullptr);

  // Every connection accepted gets the greeting and stays open, whichever of
  // the three is the client's; the accepting stops once the client is
  // through, or at the hang guard.
  std::vector<int> accepted;
  std::atomic<bool> connected{false};
  std::thread server([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto deadline = std::chrono::steady_clock::now() + guard::kPeerStep;
    while (!connected && std::chrono::steady_clock::now() < deadline) {
      pollfd waiting{listener, POLLIN, 0};
      if (::poll(&waiting, 1, 100) <= 0) continue;
      int connection = ::accept(listener, nullptr, nullptr);
      ::send(connection, "open=7\n", 7, MSG_NOSIGNAL);
      accepted.push_back(connection);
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
  ::sigaction(SIGALRM, &previous, nullptr);
  for (int fd : fillers) ::close(fd);
  for (int fd : accepted) ::close(fd);
  ::close(listener);

  EXPECT_EQ(failure, "");
  EXPECT_EQ(line, 7);
}

}  // namespace
}  // namespace tandrel
