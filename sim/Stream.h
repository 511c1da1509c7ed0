// Stream is one accepted TCP connection of the stand-in server, read through
// a 256 KiB buffer so that large uploads cost few system calls.
//
// Every read and write waits at most until its deadline and ends at once when
// the StopSignal given at construction fires; writing to a client that has
// gone reports kClosed and never raises SIGPIPE. Nothing throws. A Stream is
// used by one thread at a time; the StopSignal must outlive it.
#ifndef TANDREL_SIM_STREAM_H_
#define TANDREL_SIM_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Fd.h"
#include "sim/StopSignal.h"

namespace tandrel::sim {

class Stream {
 public:
  enum class Status { kOk, kClosed, kTimedOut, kStopped, kFailed };

  // A stream with no connection: every operation reports kClosed.
  Stream() = default;
  // Takes over a non-blocking connected socket.
  Stream(Fd socket, const StopSignal& stop);

  // Makes sure at least one unconsumed byte is buffered, reading once if none is.
  Status fill(Clock::time_point deadline);
  // The bytes read but not yet consumed.
  std::string_view buffered() const {
    return std::string_view(buffer_.data() + begin_, end_ - begin_);
  }
  // Drops the first `n` buffered bytes (n <= buffered().size()).
  void consume(size_t n) { begin_ += n; }

  // Reads up to the next LF and appends the bytes before it to `line`; the LF
  // is consumed. A CR before the LF stays in the line.
  Status readLine(std::string& line, Clock::time_point deadline);
  // Reads exactly `n` bytes and appends them to `out` (what came before a
  // failure is appended too).
  Status readExact(size_t n, std::string& out, Clock::time_point deadline);
  // Reads and drops `n` bytes, adding each one dropped to `skipped`.
  Status skip(size_t n, uint64_t& skipped, Clock::time_point deadline);
  // Writes all of `bytes`.
  Status write(std::string_view bytes, Clock::time_point deadline);
  // Waits until the deadline (kOk) unless the client ends the connection or
  // its sending first (kClosed) or the signal fires (kStopped). What the
  // client sends meanwhile stays for the next read.
  Status idleUntil(Clock::time_point deadline);

  // Sends the end of the stream to the client; reading goes on.
  void shutdownWrite();
  // Closes the connection.
  void close() { socket_.reset(); }
  bool isOpen() const { return static_cast<bool>(socket_); }
  // The system's text for the last kFailed.
  const std::string& error() const { return error_; }

 private:
  Status failed();

  Fd socket_;
  const StopSignal* stop_ = nullptr;
  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  std::string error_;
};

}  // namespace tandrel::sim

#endif  // TANDREL_SIM_STREAM_H_
