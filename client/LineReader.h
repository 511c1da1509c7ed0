// LineReader reads the lines of the server's answers from one descriptor
// through a buffer of its own.
//
// An LF, a CR, or a CR followed by an LF ends a line, and the line end is not
// part of the line. A line ended by a CR is handed out at once: the reader
// never waits for the next byte to see whether an LF follows, and drops one
// LF at the start of the next line instead. At the end of the stream,
// characters that no line end closed form a last line.
//
// Bytes pass through unchanged. A failing read throws IOException. The
// reader does not own the descriptor. Not thread-safe: the owner serialises
// its use.
#ifndef TANDREL_CLIENT_LINEREADER_H_
#define TANDREL_CLIENT_LINEREADER_H_

#include <memory>
#include <string>

namespace tandrel {

class LineReader {
 public:
  explicit LineReader(int fd);

  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Replaces `line` with the next line; false (and `line` empty) at the end
  // of the stream. Throws IOException when the read fails.
  bool readLine(std::string& line);

 private:
  // Refills the buffer; false at the end of the stream.
  bool fill();

  static constexpr size_t kBufferSize = 64 * 1024;

  int fd_;
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool skipLineFeed_ = false;
  bool atEnd_ = false;
};

}  // namespace tandrel

#endif  // TANDREL_CLIENT_LINEREADER_H_
