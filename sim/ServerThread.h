// ServerThread serves one connection on a thread of its own, for the tests
// and benchmarks that answer a client in a way of their own rather than by a
// script: it listens on 127.0.0.1 at a free port at once, accepts the first
// client on its thread, and hands that connection to the serving function
// together with the stop signal that cuts short every wait.
//
// The constructor throws std::system_error when it cannot listen; the
// serving function must not throw, and an accept that fails for another
// reason than the deadline or the stop ends the program. The thread that makes the object calls
// join() and destroys it; port() may be read from any thread. The destructor
// fires the stop signal and waits for the serving function to return.
#ifndef TANDREL_SIM_SERVERTHREAD_H_
#define TANDREL_SIM_SERVERTHREAD_H_

#include <cstdint>
#include <functional>
#include <thread>

#include "sim/Fd.h"
#include "sim/Listener.h"
#include "sim/StopSignal.h"

namespace tandrel::sim {

class ServerThread {
 public:
  // Gets the accepted connection (non-blocking), or an empty Fd when no
  // client came before the accept deadline.
  using Serve = std::function<void(Fd connection, const StopSignal& stop)>;

  // Listens, then accepts and serves on the new thread.
  ServerThread(Clock::time_point acceptDeadline, Serve serve);
  // Stops the serving function's waits and joins it.
  ~ServerThread();
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  // The port that the client connects to.
  uint16_t port() const { return listener_.port(); }

  // Waits until the serving function has returned.
  void join();

 private:
  Listener listener_;
  StopSignal stop_;
  Serve serve_;
  std::thread thread_;
};

}  // namespace tandrel::sim

#endif  // TANDREL_SIM_SERVERTHREAD_H_
