#include "sim/StopSignal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "sim/Errno.h"

namespace tandrel::sim {

namespace {

// Milliseconds for poll(), rounded up so that a wait never wakes before its
// deadline and spins.
int PollTimeout(Clock::time_point deadline) {
  if (deadline == kNoDeadline) return -1;
  auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

StopSignal::StopSignal() : event_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!event_) ThrowErrno("eventfd");
}

void StopSignal::fire() {
  // The counter is never read back, so the descriptor stays readable for
  // good and every later wait sees the signal too.
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(event_.get(), &one, sizeof one);
}

bool StopSignal::fired() const {
  pollfd p{event_.get(), POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

StopSignal::Wait StopSignal::waitFor(int fd, short events, Clock::time_point deadline) const {
  pollfd p[2] = {{event_.get(), POLLIN, 0}, {fd, events, 0}};
  nfds_t count = fd >= 0 ? 2 : 1;
  for (;;) {
    int n = ::poll(p, count, PollTimeout(deadline));
    // poll() fails otherwise only for want of memory; giving the wait up is
    // the one way out that cannot hang.
    if (n < 0 && errno != EINTR) return Wait::kStopped;
    if (p[0].revents != 0) return Wait::kStopped;
    if (count == 2 && p[1].revents != 0) return Wait::kReady;
    if (n == 0 && Clock::now() >= deadline) return Wait::kTimedOut;
  }
}

bool StopSignal::sleepUntil(Clock::time_point deadline) const {
  return waitFor(-1, 0, deadline) == Wait::kTimedOut;
}

}  // namespace tandrel::sim
