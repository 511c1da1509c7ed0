#include "tests/support/LocalPort.h"

#include <sys/socket.h>

#include <string>

#include "sim/Errno.h"
#include "sim/Loopback.h"

namespace tandrel::e2e {

// No SO_REUSEADDR: no other socket may take the port while the test holds it.
LocalPort::LocalPort(Mode mode) : socket_(sim::BindLoopback(0, sim::Rebind::kNo)) {
  if (mode == Mode::kListening && ::listen(socket_.get(), 4) != 0) sim::ThrowErrno("listen");
  port_ = std::to_string(sim::BoundPort(socket_));
}

bool LocalPort::connected() const {
  // A connection that the kernel completed stays queued until accepted, even
  // after the client has closed it.
  sim::Fd connection(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  return static_cast<bool>(connection);
}

}  // namespace tandrel::e2e
