#include "tests/support/LocalPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

#include "sim/Errno.h"

namespace tandrel::e2e {

using sim::ThrowErrno;

LocalPort::LocalPort(Mode mode)
    : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
  if (!socket_) ThrowErrno("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0) {
    ThrowErrno("bind");
  }
  if (mode == Mode::kListening && ::listen(socket_.get(), 4) != 0) ThrowErrno("listen");
  if (::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ThrowErrno("getsockname");
  }
  port_ = std::to_string(ntohs(address.sin_port));
}

bool LocalPort::connected() const {
  // A connection that the kernel completed stays queued until accepted, even
  // after the client has closed it.
  sim::Fd connection(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  return static_cast<bool>(connection);
}

}  // namespace tandrel::e2e
