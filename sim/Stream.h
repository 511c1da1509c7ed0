// Stream is one accepted TCP connection of the stand-in server, read through
// a buffer that is only as large as the traffic needs: none until the first
// read, 16 KiB for lines, up to 256 KiB while a body is read or reads keep
// filling it, so that large uploads cost few system calls; back to 16 KiB
// once it waits with nothing buffered outside a body, so that an idle
// connection holds little.
//
// Every read and write waits at most until its deadline and ends at once when
// the StopSignal given at construction fires; writing to a client that has
// gone reports kClosed and never raises SIGPIPE. The reads throw
// std::bad_alloc when the buffer cannot be had; nothing else throws. A Stream
// is used by one thread at a time; the StopSignal must outlive it.
//
// A client that ends its sending may still read, so only a connection that is
// gone ends idleUntil(). Until the server writes, that is told apart from a
// half-close by TCP keepalive alone: a reset is seen at once; a client
// machine that answers nothing is noticed after 30 s of silence (10 s, then
// 4 probes 5 s apart); a client that closed is answered for by its kernel in
// FIN_WAIT_2 for net.ipv4.tcp_fin_timeout (60 s by default) and is noticed at
// most 10 s after that, so within 70 s with the defaults.
#ifndef TANDREL_SIM_STREAM_H_
#define TANDREL_SIM_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "sim/Fd.h"
#include "sim/StopSignal.h"

namespace tandrel::sim {

class Stream {
 public:
  enum class Status { kOk, kClosed, kTimedOut, kStopped, kFailed, kTooLong };

  // A stream with no connection: every operation reports kClosed.
  Stream() = default;
  // Takes over a non-blocking connected socket.
  Stream(Fd socket, const StopSignal& stop);

  // Makes sure at least one unconsumed byte is buffered, reading once if none is.
  Status fill(Clock::time_point deadline);
  // The bytes read but not yet consumed.
  std::string_view buffered() const {
    return std::string_view(buffer_.get() + begin_, end_ - begin_);
  }
  // Drops the first `n` buffered bytes (n <= buffered().size()).
  void consume(size_t n) { begin_ += n; }

  // Reads up to the next LF and appends the bytes before it to `line`; the LF
  // is consumed. A CR before the LF stays in the line. kTooLong once more than
  // `longest` bytes come before the LF: `line` then holds `longest` of them
  // and the rest of the line is left unread.
  Status readLine(std::string& line, Clock::time_point deadline, size_t longest = SIZE_MAX);
  // Reads exactly `n` bytes and appends them to `out` (what came before a
  // failure is appended too).
  Status readExact(size_t n, std::string& out, Clock::time_point deadline);
  // Reads and drops `n` bytes, adding each one dropped to `skipped`.
  Status skip(size_t n, uint64_t& skipped, Clock::time_point deadline);
  // Writes all of `bytes`.
  Status write(std::string_view bytes, Clock::time_point deadline);
  // Waits until the deadline (kOk) unless the connection is found gone first
  // (kClosed; see above for how soon) or the signal fires (kStopped). What
  // the client sends meanwhile, its end of sending too, stays for the next read.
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
  // fill() for a body (`body`) or for lines.
  Status fill(Clock::time_point deadline, bool body);
  // A buffer of `size` bytes in place of the empty one.
  void resize(size_t size);

  Fd socket_;
  const StopSignal* stop_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  size_t size_ = 0;
  bool filled_ = false;  // the last read filled the buffer
  size_t begin_ = 0;
  size_t end_ = 0;
  std::string error_;
};

}  // namespace tandrel::sim

#endif  // TANDREL_SIM_STREAM_H_
