/*
 * Starts serving in the constructor: the listener binds first, then the thread accepts one client
 * and calls the serving function; destruction fires the stop and joins.
 */
#include "sim/ServerThread.h"

#include <utility>

namespace tandrel::sim {

ServerThread::ServerThread(Clock::time_point acceptDeadline, Serve serve)
    : listener_(0), serve_(std::move(serve)) {
  thread_ = std::thread(
      [this, acceptDeadline] { serve_(listener_.accept(acceptDeadline, stop_), stop_); });
}

ServerThread::~ServerThread() {
  stop_.fire();
  join();
}

void ServerThread::join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace tandrel::sim
