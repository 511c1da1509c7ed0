// LocalPort is a TCP port of 127.0.0.1 that the test holds, for runs that
// must reach no server. Refusing, it is bound but not listening, so a client
// that connects is refused, and no other program can take the port while the
// test runs. Listening, it accepts nobody: a client that connects waits for a
// greeting that never comes, and connected() tells afterwards that it tried.
// A test that must listen or accept on terms of its own takes the refusing
// socket itself.
//
// The constructor throws std::system_error when the socket cannot be made.
// One thread.
#ifndef TANDREL_TESTS_SUPPORT_LOCALPORT_H_
#define TANDREL_TESTS_SUPPORT_LOCALPORT_H_

#include <string>

#include "sim/Fd.h"

namespace tandrel::e2e {

class LocalPort {
 public:
  enum class Mode { kRefusing, kListening };

  explicit LocalPort(Mode mode);

  // The port number, as the command line gives it.
  const std::string& port() const { return port_; }

  // True when a connection has been made to a listening port.
  bool connected() const;

  // The socket, which the object keeps owning.
  int descriptor() const { return socket_.get(); }

 private:
  sim::Fd socket_;
  std::string port_;
};

}  // namespace tandrel::e2e

#endif  // TANDREL_TESTS_SUPPORT_LOCALPORT_H_
