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

// Command lines are short: a connection that only talks needs no more. A
// body, or reads that keep filling the buffer, take the large one, which
// costs few system calls per MiB.
constexpr size_t kLineBuffer = 16 * 1024;
constexpr size_t kLargeBuffer = 256 * 1024;

// Keepalive after this many seconds of silence, then probes this far apart,
// given up after this many unanswered: see the bound in Stream.h.
constexpr int kKeepIdle = 10;
constexpr int kKeepInterval = 5;
constexpr int kKeepProbes = 4;

Stream::Status FromWait(StopSignal::Wait wait) {
  return wait == StopSignal::Wait::kStopped ? Stream::Status::kStopped : Stream::Status::kTimedOut;
}

}  // namespace

Stream::Stream(Fd socket, const StopSignal& stop) : socket_(std::move(socket)), stop_(&stop) {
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

void Stream::resize(size_t size) {
  // Freed first: the two together may be more than there is.
  buffer_.reset();
  size_ = 0;
  // Not value-initialised: only what recv() writes is ever touched.
  buffer_.reset(new char[size]);
  size_ = size;
}

Stream::Status Stream::fill(Clock::time_point deadline) { return fill(deadline, false); }

Stream::Status Stream::fill(Clock::time_point deadline, bool body) {
  if (begin_ < end_) return Status::kOk;
  if (!socket_) return Status::kClosed;
  // Nothing is buffered, so the buffer may change here without a copy.
  begin_ = end_ = 0;
  const size_t wanted = body || filled_ ? kLargeBuffer : kLineBuffer;
  if (size_ < wanted) resize(wanted);
  for (;;) {
    ssize_t n = ::recv(socket_.get(), buffer_.get(), size_, 0);
    if (n > 0) {
      end_ = static_cast<size_t>(n);
      // More may be waiting, a burst of lines: the next read takes it whole.
      filled_ = end_ == size_;
      return Status::kOk;
    }
    if (n == 0) return Status::kClosed;
    if (errno == ECONNRESET) return Status::kClosed;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return failed();
    // Nothing is buffered: a connection that waits between lines keeps
    // only the small buffer.
    if (!body && size_ > kLineBuffer) resize(kLineBuffer);
    auto wait = stop_->waitFor(socket_.get(), POLLIN, deadline);
    if (wait != StopSignal::Wait::kReady) return FromWait(wait);
  }
}

Stream::Status Stream::readLine(std::string& line, Clock::time_point deadline, size_t longest) {
  for (;;) {
    if (Status status = fill(deadline); status != Status::kOk) return status;
    std::string_view view = buffered();
    size_t lf = view.find('\n');
    size_t length = lf == std::string_view::npos ? view.size() : lf;
    if (length > longest - line.size()) {
      const size_t room = longest - line.size();
      line.append(view.substr(0, room));
      consume(room);
      return Status::kTooLong;
    }
    line.append(view.substr(0, length));
    if (lf != std::string_view::npos) {
      consume(lf + 1);
      return Status::kOk;
    }
    consume(view.size());
  }
}

Stream::Status Stream::readExact(size_t n, std::string& out, Clock::time_point deadline) {
  while (n > 0) {
    if (Status status = fill(deadline, true); status != Status::kOk) return status;
    std::string_view view = buffered().substr(0, n);
    out.append(view);
    consume(view.size());
    n -= view.size();
  }
  return Status::kOk;
}

Stream::Status Stream::skip(size_t n, uint64_t& skipped, Clock::time_point deadline) {
  while (n > 0) {
    if (Status status = fill(deadline, true); status != Status::kOk) return status;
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
