// The failure kinds of tandrelclient, rooted in one base.
//
// Every failure carries the kind's name, a message and the call stack of the
// place where it was raised; the stack is captured cheaply as raw frames and
// only turned into text when someone asks for the trace. The front end prints
// a failure as its description() followed by its trace().
//
// Kinds:
//   IOException             the connection or a local file failed, or the
//                           server's answer had the wrong form
//   UnknownHostException    a host name could not be resolved (an I/O failure)
//   NumberFormatException   a text that must be a decimal integer is not one
//   CommandFailedException  the server answered a command with "error: "
//   NoLineFreeException     the server refused the connection in its greeting
//   ParseException          the command line could not be parsed
//
// Failures are immutable values and may be copied between threads.
#ifndef TANDREL_CLIENT_FAILURES_H_
#define TANDREL_CLIENT_FAILURES_H_

#include <array>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

// `pieces` joined into one text, made with a single allocation, so that a
// message quoting a long line costs one copy of that line.
std::string JoinMessage(std::initializer_list<std::string_view> pieces);

class Failure : public std::exception {
 public:
  // The message as given; what() returns the same text.
  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

  // The kind's qualified name, such as "tandrel::IOException".
  const char* kind() const noexcept { return kind_; }

  // "<kind>: <message>".
  std::string description() const;

  // One line per frame of the stack where the failure was raised, each
  // beginning with "\tat ", each ended by a line feed.
  std::string trace() const;

 protected:
  Failure(const char* kind, std::string message);

 private:
  const char* kind_;
  std::string message_;
  std::array<void*, 32> frames_;
  int depth_ = 0;
};

// The functions of the raw call stack `frames` (return addresses, as
// backtrace() gives them), innermost first, as a trace shows them: each named
// by the address just before its return address, demangled where the
// exported names tell them, the raw entry of that address otherwise.
std::vector<std::string> DescribeFrames(void* const* frames, int depth);

class IOException : public Failure {
 public:
  explicit IOException(std::string message)
      : IOException("tandrel::IOException", std::move(message)) {}

  // The failure of a system call: `context`, ": " and the errno text.
  static IOException FromErrno(const std::string& context, int error);

 protected:
  IOException(const char* kind, std::string message) : Failure(kind, std::move(message)) {}
};

class UnknownHostException : public IOException {
 public:
  explicit UnknownHostException(std::string message)
      : IOException("tandrel::UnknownHostException", std::move(message)) {}
};

class NumberFormatException : public Failure {
 public:
  explicit NumberFormatException(std::string message)
      : Failure("tandrel::NumberFormatException", std::move(message)) {}
};

class CommandFailedException : public Failure {
 public:
  explicit CommandFailedException(std::string message)
      : Failure("tandrel::CommandFailedException", std::move(message)) {}
};

class NoLineFreeException : public Failure {
 public:
  explicit NoLineFreeException(std::string message)
      : Failure("tandrel::NoLineFreeException", std::move(message)) {}
};

class ParseException : public Failure {
 public:
  explicit ParseException(std::string message)
      : Failure("tandrel::ParseException", std::move(message)) {}
};

}  // namespace tandrel

#endif  // TANDREL_CLIENT_FAILURES_H_
