#include "client/Socket.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "client/Failures.h"

namespace tandrel {

namespace {

// A signal that interrupts connect() leaves the kernel connecting on its own;
// connect() again would only say EALREADY. Waiting for the socket to become
// writable gives the outcome: 0 once connected, else the error.
int FinishInterruptedConnect(int fd) {
  pollfd waiting{fd, POLLOUT, 0};
  while (::poll(&waiting, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

}  // namespace

Socket Socket::Connect(const std::string& host, int32_t port) {
  // The resolver would take such a number modulo 2^16, or reject it with a
  // text about service names; neither says what is wrong.
  if (port < 0 || port > 65535) {
    throw IOException("port " + std::to_string(port) + " is out of range 0..65535");
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (status != 0) {
    if (status == EAI_SYSTEM) throw IOException::FromErrno(host, errno);
    throw UnknownHostException(host + ": " + ::gai_strerror(status));
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);

  // A name such as localhost often resolves to ::1 first while servers listen
  // on 127.0.0.1 only; trying IPv4 first reaches them without a detour.
  std::vector<const addrinfo*> candidates;
  for (const addrinfo* a = found; a; a = a->ai_next) candidates.push_back(a);
  std::stable_partition(candidates.begin(), candidates.end(),
                        [](const addrinfo* a) { return a->ai_family == AF_INET; });

  int lastError = EADDRNOTAVAIL;
  for (const addrinfo* a : candidates) {
    Socket socket(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (socket.fd_ < 0) {
      lastError = errno;
      continue;
    }
    if (::connect(socket.fd_, a->ai_addr, a->ai_addrlen) == 0) return socket;
    lastError = errno == EINTR ? FinishInterruptedConnect(socket.fd_) : errno;
    if (lastError == 0) return socket;
  }
  throw IOException::FromErrno("connect to " + host + " port " + service, lastError);
}

Socket::Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

Socket& Socket::operator=(Socket&& other) noexcept {
  std::swap(fd_, other.fd_);
  return *this;
}

Socket::~Socket() {
  if (fd_ >= 0) ::close(fd_);
}

void Socket::sendAll(const char* data, size_t size, bool moreFollows) {
  const int flags = MSG_NOSIGNAL | (moreFollows ? MSG_MORE : 0);
  while (size > 0) {
    ssize_t n = ::send(fd_, data, size, flags);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace tandrel
