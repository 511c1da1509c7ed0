// Socket owns one connected TCP stream descriptor and closes it when it ends.
//
// Connect() resolves a host name or numeric address and tries its addresses
// in turn, IPv4 ones first, with no time limit of its own. It throws
// UnknownHostException when the name does not resolve and IOException when
// no address accepts the connection. sendAll() never raises a signal and
// reports nothing: a write to a connection that the peer has closed shows at
// the next read. Not thread-safe: the owner serialises its use.
#ifndef TANDREL_CLIENT_SOCKET_H_
#define TANDREL_CLIENT_SOCKET_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace tandrel {

class Socket {
 public:
  // A connection to `host` at `port`; throws UnknownHostException or
  // IOException, the latter before any lookup for a port outside 0..65535.
  static Socket Connect(const std::string& host, int32_t port);

  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  // The descriptor, for reading; it stays owned by this object.
  int fd() const { return fd_; }

  // Sends every byte of `data`, continuing after partial writes; stops
  // silently when the connection fails. With `moreFollows` the bytes may
  // wait for the next call's, to leave in the same segments.
  void sendAll(const char* data, size_t size, bool moreFollows = false);

 private:
  explicit Socket(int fd) : fd_(fd) {}

  int fd_;
};

}  // namespace tandrel

#endif  // TANDREL_CLIENT_SOCKET_H_
