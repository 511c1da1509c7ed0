// The TCP set-up on 127.0.0.1 that the stand-in, the tests and the
// benchmarks share: the address, a socket bound to it (to listen on, or to
// hold a port that refuses), the port a socket is bound to, and a bounded
// blocking connection to it.
//
// Each function throws std::system_error naming the call that failed; all
// are safe from any thread.
#ifndef TANDREL_SIM_LOOPBACK_H_
#define TANDREL_SIM_LOOPBACK_H_

#include <netinet/in.h>

#include <chrono>
#include <cstdint>

#include "sim/Fd.h"

namespace tandrel::sim {

// The address 127.0.0.1:`port`.
sockaddr_in LoopbackAddress(uint16_t port);

// Whether a fixed port may be bound again at once after an earlier run left
// it (SO_REUSEADDR), or only when nothing holds it any more.
enum class Rebind { kNo, kAtOnce };

// A non-blocking TCP socket bound to 127.0.0.1:`port` (0 picks a free
// port), not yet listening.
Fd BindLoopback(uint16_t port, Rebind rebind);

// The port that `socket` is bound to.
uint16_t BoundPort(const Fd& socket);

// A blocking TCP socket connected to 127.0.0.1:`port`; the connect and
// every later send and receive wait at most `bound` (SO_SNDTIMEO,
// SO_RCVTIMEO).
Fd ConnectLoopback(uint16_t port, std::chrono::milliseconds bound);

}  // namespace tandrel::sim

#endif  // TANDREL_SIM_LOOPBACK_H_
