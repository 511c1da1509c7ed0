#include "sim/Listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "sim/Errno.h"

namespace tandrel::sim {

Listener::Listener(uint16_t port)
    : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
  if (!socket_) ThrowErrno("socket");
  // A fixed port must be usable again at once after a previous run ended.
  int on = 1;
  ::setsockopt(socket_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ThrowErrno("bind");
  }
  if (::listen(socket_.get(), SOMAXCONN) != 0) ThrowErrno("listen");
  socklen_t length = sizeof address;
  if (::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ThrowErrno("getsockname");
  }
  port_ = ntohs(address.sin_port);
}

Fd Listener::accept(Clock::time_point deadline, const StopSignal& stop) {
  while (socket_) {
    if (stop.waitFor(socket_.get(), POLLIN, deadline) != StopSignal::Wait::kReady) return Fd();
    Fd connection(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (connection) return connection;
    // A client that gave up between poll() and accept() is no failure of ours.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
      ThrowErrno("accept");
    }
  }
  return Fd();
}

}  // namespace tandrel::sim
