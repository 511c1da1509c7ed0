// StopSignal is a one-shot flag that wakes every bounded wait of the
// stand-in server at once: each wait polls its descriptor together with the
// signal's, so firing it cuts short reads, writes, accepts and sleeps alike.
//
// The constructor throws std::system_error when no event descriptor can be
// made; nothing else throws. fire(), fired() and the waits may be called from
// any thread at the same time.
#ifndef TANDREL_SIM_STOPSIGNAL_H_
#define TANDREL_SIM_STOPSIGNAL_H_

#include <chrono>

#include "sim/Fd.h"

namespace tandrel::sim {

using Clock = std::chrono::steady_clock;

// A deadline that never comes.
inline constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

class StopSignal {
 public:
  enum class Wait { kReady, kTimedOut, kStopped };

  StopSignal();

  // Fires the signal; later calls do nothing more.
  void fire();
  // Whether fire() has been called.
  bool fired() const;
  // Waits until `fd` has one of `events` (poll flags; an error or hang-up
  // counts as ready), the deadline passes or the signal fires.
  Wait waitFor(int fd, short events, Clock::time_point deadline) const;
  // Sleeps until the deadline; false when the signal fired first.
  bool sleepUntil(Clock::time_point deadline) const;

 private:
  Fd event_;
};

}  // namespace tandrel::sim

#endif  // TANDREL_SIM_STOPSIGNAL_H_
