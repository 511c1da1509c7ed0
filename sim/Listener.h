// Listener is a TCP socket listening on 127.0.0.1 only, for the stand-in
// server's connections.
//
// The constructor throws std::system_error when the port cannot be bound;
// accept() throws it for failures other than a deadline or a stop. One thread
// at a time may call accept() and close(); port() may be read from any thread.
#ifndef TANDREL_SIM_LISTENER_H_
#define TANDREL_SIM_LISTENER_H_

#include <cstdint>

#include "sim/Fd.h"
#include "sim/StopSignal.h"

namespace tandrel::sim {

class Listener {
 public:
  // Binds 127.0.0.1:`port` (0 picks a free port) and listens at once.
  explicit Listener(uint16_t port);

  // The bound port, also after close().
  uint16_t port() const { return port_; }
  // The next connection, non-blocking; an empty Fd when the deadline passed
  // or `stop` fired first.
  Fd accept(Clock::time_point deadline, const StopSignal& stop);
  // Stops listening: further clients are refused.
  void close() { socket_.reset(); }

 private:
  Fd socket_;
  uint16_t port_ = 0;
};

}  // namespace tandrel::sim

#endif  // TANDREL_SIM_LISTENER_H_
