#include "sim/Stream.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tandrel::sim {

namespace {

constexpr size_t kBufferSize = 256 * 1024;

// Keepalive after this many seconds of silence, then probes this far apart,
// given up after this many unanswered: see the bound in Stream.h.
constexpr int kKeepIdle = 10;
constexpr int kKeepInterval = 5;
constexpr int kKeepProbes = 4;

Stream::Status FromWait(StopSignal::Wait wait) {
  return wait == StopSignal::Wait::kStopped ? Stream::Status::kStopped : Stream::Status::kTimedOut;
}

}  // namespace

Stream::Stream(Fd socket, const StopSignal& stop)
    : socket_(std::move(socket)), stop_(&stop), buffer_(kBufferSize) {
  // The one way to learn during a long wait that a client which only ended
  // its sending has gone: a failure here only loses that, so it is ignored.
  const int on = 1;
  ::setsockopt(socket_.get(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(socket_.get(), IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdle, sizeof kKeepIdle);
  ::setsockopt(socket_.get(), IPPROTO_TCP, TCP_KEEPINTVL, &kKeepInterval, sizeof kKeepInterval);
  ::setsockopt(socket_.get(), IPPROTO_TCP, TCP_KEEPCNT, &kKeepProbes, sizeof kKeepProbes);
}

Stream::Status Stream::failed() {
  error_ = std::strerror(errno);
  return Status::kFailed;
}

Stream::Status Stream::fill(Clock::time_point deadline) {
  if (begin_ < end_) return Status::kOk;
  if (!socket_) return Status::kClosed;
  begin_ = end_ = 0;
  for (;;) {
    ssize_t n = ::recv(socket_.get(), buffer_.data(), buffer_.size(), 0);
    if (n > 0) {
      end_ = static_cast<size_t>(n);
      return Status::kOk;
    }
    if (n == 0) return Status::kClosed;
    if (errno == ECONNRESET) return Status::kClosed;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return failed();
    auto wait = stop_->waitFor(socket_.get(), POLLIN, deadline);
    if (wait != StopSignal::Wait::kReady) return FromWait(wait);
  }
}

Stream::Status Stream::readLine(std::string& line, Clock::time_point deadline) {
  for (;;) {
    if (Status status = fill(deadline); status != Status::kOk) return status;
    std::string_view view = buffered();
    size_t lf = view.find('\n');
    line.append(view.substr(0, lf));
    if (lf != std::string_view::npos) {
      consume(lf + 1);
      return Status::kOk;
    }
    consume(view.size());
  }
}

Stream::Status Stream::readExact(size_t n, std::string& out, Clock::time_point deadline) {
  while (n > 0) {
    if (Status status = fill(deadline); status != Status::kOk) return status;
    std::string_view view = buffered().substr(0, n);
    out.append(view);
    consume(view.size());
    n -= view.size();
  }
  return Status::kOk;
}

Stream::Status Stream::skip(size_t n, uint64_t& skipped, Clock::time_point deadline) {
  while (n > 0) {
    if (Status status = fill(deadline); status != Status::kOk) return status;
    size_t chunk = std::min(n, end_ - begin_);
    consume(chunk);
    n -= chunk;
    skipped += chunk;
  }
  return Status::kOk;
}

Stream::Status Stream::write(std::string_view bytes, Clock::time_point deadline) {
  if (!socket_) return Status::kClosed;
  while (!bytes.empty()) {
    ssize_t n = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EPIPE || errno == ECONNRESET) return Status::kClosed;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return failed();
    auto wait = stop_->waitFor(socket_.get(), POLLOUT, deadline);
    if (wait != StopSignal::Wait::kReady) return FromWait(wait);
  }
  return Status::kOk;
}

Stream::Status Stream::idleUntil(Clock::time_point deadline) {
  if (!socket_) return Status::kClosed;
  // No events asked for: a client may send its next command, or end its
  // sending and still read, before this answer. Only an error or a reset
  // (or keepalive giving up, which is one) cuts the wait short.
  StopSignal::Wait wait = stop_->waitFor(socket_.get(), 0, deadline);
  if (wait == StopSignal::Wait::kReady) return Status::kClosed;
  return wait == StopSignal::Wait::kTimedOut ? Status::kOk : Status::kStopped;
}

void Stream::shutdownWrite() {
  if (socket_) ::shutdown(socket_.get(), SHUT_WR);
}

}  // namespace tandrel::sim
