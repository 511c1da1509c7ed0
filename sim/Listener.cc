#include "sim/Listener.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "sim/Errno.h"
#include "sim/Loopback.h"

namespace tandrel::sim {

// A fixed port must be usable again at once after a previous run ended.
Listener::Listener(uint16_t port) : socket_(BindLoopback(port, Rebind::kAtOnce)) {
  if (::listen(socket_.get(), SOMAXCONN) != 0) ThrowErrno("listen");
  port_ = BoundPort(socket_);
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
