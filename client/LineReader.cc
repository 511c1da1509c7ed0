/*
 * Splits a descriptor's bytes into lines by scanning the unread range begin_..end_ of one buffer,
 * refilled by fill() only when that range is empty. skipLineFeed_ carries a CR ending into the
 * next call, and atEnd_ stops further reads once read() has returned 0.
 */
#include "client/LineReader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "client/Failures.h"

namespace tandrel {

LineReader::LineReader(int fd) : fd_(fd), buffer_(new char[kBufferSize]) {}

bool LineReader::fill() {
  if (atEnd_) return false;
  for (;;) {
    ssize_t n = ::read(fd_, buffer_.get(), kBufferSize);
    if (n > 0) {
      begin_ = 0;
      end_ = static_cast<size_t>(n);
      return true;
    }
    if (n == 0) {
      atEnd_ = true;
      return false;
    }
    if (errno != EINTR) throw IOException::FromErrno("read from socket", errno);
  }
}

bool LineReader::readLine(std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    if (begin_ == end_ && !fill()) return any;
    const char* data = buffer_.get();
    if (skipLineFeed_) {
      skipLineFeed_ = false;
      // The dropped LF may be the last buffered byte; continue then refills before scanning.
      if (data[begin_] == '\n' && ++begin_ == end_) continue;
    }
    const char* start = data + begin_;
    const size_t available = end_ - begin_;
    // Scanning for LF with memchr first keeps the common case fast; a CR can
    // only end the line if it stands before the first LF.
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', available));
    const size_t span = lf ? static_cast<size_t>(lf - start) : available;
    const char* cr = static_cast<const char*>(std::memchr(start, '\r', span));
    if (cr) {
      line.append(start, cr);
      begin_ += static_cast<size_t>(cr - start) + 1;
      skipLineFeed_ = true;
      return true;
    }
    line.append(start, span);
    any = true;
    if (lf) {
      begin_ += span + 1;
      return true;
    }
    // No line end yet: the whole range joins the line and the loop refills, so one line may span
    // several reads.
    begin_ = end_;
  }
}

}  // namespace tandrel
