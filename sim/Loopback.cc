#include "sim/Loopback.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <string>

#include "sim/Errno.h"

namespace tandrel::sim {

sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

Fd BindLoopback(uint16_t port, Rebind rebind) {
  Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket) ThrowErrno("socket");
  if (rebind == Rebind::kAtOnce) {
    int on = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  const sockaddr_in address = LoopbackAddress(port);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ThrowErrno("bind");
  }
  return socket;
}

uint16_t BoundPort(const Fd& socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ThrowErrno("getsockname");
  }
  return ntohs(address.sin_port);
}

Fd ConnectLoopback(uint16_t port, std::chrono::milliseconds bound) {
  Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) ThrowErrno("socket");
  timeval limit{};
  // For a bound of 2500 ms this gives tv_sec 2 and tv_usec 500000; the same limit is set for
  // receiving and for sending.
  limit.tv_sec = static_cast<time_t>(bound.count() / 1000);
  limit.tv_usec = static_cast<suseconds_t>(bound.count() % 1000 * 1000);
  ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  const sockaddr_in address = LoopbackAddress(port);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ThrowErrno("connect to port " + std::to_string(port));
  }
  return socket;
}

}  // namespace tandrel::sim
