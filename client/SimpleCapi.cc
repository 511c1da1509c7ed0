#include "client/SimpleCapi.h"

#include <cstdint>

#include "client/Ascii.h"
#include "client/Failures.h"
#include "client/Numbers.h"
#include "client/UploadBody.h"

namespace tandrel {

namespace {

constexpr std::string_view kPlainAnswer = "ok";
constexpr std::string_view kNumberAnswer = "ok=";
constexpr std::string_view kErrorAnswer = "error: ";

}  // namespace

// One command line: the command word, then each argument after one blank.
// The protocol has no escapes, so an argument with a line break would reach
// the server as a second command; such an argument is refused here, before
// anything is sent.
class SimpleCapi::Command {
 public:
  explicit Command(std::string_view word) : line_(word), word_(word) {}

  Command& arg(std::string_view text) {
    refuseLineBreaks(text);
    line_ += ' ';
    line_ += text;
    return *this;
  }
  Command& quoted(std::string_view text) {
    refuseLineBreaks(text);
    line_ += " \"";
    line_ += text;
    line_ += '"';
    return *this;
  }
  Command& arg(int64_t number) {
    line_ += ' ';
    line_ += std::to_string(number);
    return *this;
  }

  const std::string& line() const { return line_; }

 private:
  void refuseLineBreaks(std::string_view text) const {
    if (text.find_first_of("\r\n") != std::string_view::npos) {
      throw IOException("refusing to send \"" + std::string(word_) +
                        "\": an argument holds a line break");
    }
  }

  std::string line_;
  std::string_view word_;
};

SimpleCapi::SimpleCapi(const std::string& host, int32_t port)
    : socket_(Socket::Connect(host, port)), in_(socket_.fd()) {
  std::string_view rest;
  try {
    rest = readAnswer("open=");
  } catch (const CommandFailedException& refusal) {
    throw NoLineFreeException(refusal.message());
  }
  line_ = ParseInt32(rest);
}

void SimpleCapi::sendCommand(std::string_view command, bool moreFollows) {
  std::string framed;
  framed.reserve(command.size() + 1);
  framed.append(command);
  framed += '\n';
  socket_.sendAll(framed.data(), framed.size(), moreFollows);
}

std::string_view SimpleCapi::readAnswer(std::string_view expected) {
  if (!in_.readLine(answer_)) throw IOException("Got NULL while reading from socket");
  const std::string_view line = answer_;
  if (StartsWithIgnoringCase(line, expected)) return line.substr(expected.size());
  if (line.starts_with(kErrorAnswer)) {
    throw CommandFailedException(std::string(line.substr(kErrorAnswer.size())));
  }
  throw IOException(JoinMessage(
      {"while reading from socket: got, \"", line, "\" but expected \"", expected, "*\""}));
}

void SimpleCapi::plainExchange(const Command& command) {
  std::lock_guard lock(mutex_);
  sendCommand(command.line());
  readAnswer(kPlainAnswer);
}

int32_t SimpleCapi::numberExchange(const Command& command) {
  std::lock_guard lock(mutex_);
  sendCommand(command.line());
  return ParseInt32(readAnswer(kNumberAnswer));
}

void SimpleCapi::finalize() { close(); }

void SimpleCapi::setMSISDN(const std::string& msisdn) {
  const Command command = Command("set msisdn").arg(msisdn);
  std::lock_guard lock(mutex_);
  sendCommand(command.line());
  // Stored before the lock goes, so that the line number changes in the
  // order of the answers on the wire.
  line_ = ParseInt32(readAnswer(kNumberAnswer));
}

void SimpleCapi::acceptCalls() { plainExchange(Command("accept")); }

int32_t SimpleCapi::call(const std::string& number, int32_t timeout) {
  return numberExchange(Command("call").arg(number).arg(timeout));
}

int32_t SimpleCapi::call_nonblock(const std::string& number) {
  return numberExchange(Command("call_nonblock").arg(number));
}

void SimpleCapi::put(const std::string& localPath, const std::string& remoteName) {
  std::lock_guard lock(mutex_);
  // The whole body is read before the line goes: a file that cannot be read
  // or held in memory sends nothing, and the connection stays in step.
  const UploadBody body(localPath);
  const Command command = Command("put").arg(remoteName).arg(static_cast<int64_t>(body.size()));
  // Two small writes in a row would wait for the server's delayed
  // acknowledgement of the first; the line goes out with the body instead.
  sendCommand(command.line(), body.size() > 0);
  socket_.sendAll(body.data(), body.size());
  readAnswer(kPlainAnswer);
}

void SimpleCapi::get(const std::string&, const std::string&) {
  std::lock_guard lock(mutex_);
  throw CommandFailedException("not implemented yet!");
}

void SimpleCapi::del(const std::string& remoteName) {
  plainExchange(Command("del").arg(remoteName));
}

void SimpleCapi::beep(const std::string& digits) { plainExchange(Command("beep").arg(digits)); }

bool SimpleCapi::hold() { return numberExchange(Command("hold")) != 0; }

bool SimpleCapi::retrieve() { return numberExchange(Command("retrieve")) != 0; }

bool SimpleCapi::supplemental(const std::string& request) {
  return numberExchange(Command("supplemental").arg(request)) != 0;
}

int32_t SimpleCapi::play(const std::string& remoteName) {
  return numberExchange(Command("play").arg(remoteName));
}

int32_t SimpleCapi::speak(const std::string& text) {
  return numberExchange(Command("speak").quoted(text));
}

int32_t SimpleCapi::record(const std::string& name, int32_t value) {
  return numberExchange(Command("record").quoted(name).arg(value));
}

bool SimpleCapi::fax(const std::string& number, const std::string& remoteName) {
  return numberExchange(Command("fax").arg(number).arg(remoteName)) == 1;
}

void SimpleCapi::stop(int32_t job) { plainExchange(Command("stop").arg(job)); }

CapiEvent SimpleCapi::listen(int32_t timeout) {
  std::lock_guard lock(mutex_);
  sendCommand(Command("listen").arg(timeout).line());
  CapiEvent event;
  event.msisdn = readAnswer("msisdn=");
  event.called_msisdn = readAnswer("called_msisdn=");
  event.id = ParseInt32(readAnswer("id="));
  event.type = ParseInt32(readAnswer("type="));
  event.jobid = ParseInt32(readAnswer("jobid="));
  event.tone = CapiEvent::toneFor(ParseInt32(readAnswer("tone=")));
  event.reason = ParseInt32(readAnswer("reason="));
  readAnswer(kPlainAnswer);
  return event;
}

bool SimpleCapi::answer(const CapiEvent& event) {
  return numberExchange(Command("answer").arg(event.id)) != 0;
}

void SimpleCapi::reject(const CapiEvent& event) { plainExchange(Command("reject").arg(event.id)); }

void SimpleCapi::ignore(const CapiEvent& event) { plainExchange(Command("ignore").arg(event.id)); }

bool SimpleCapi::forward(const std::string& number) {
  return numberExchange(Command("forward").arg(number)) != 0;
}

void SimpleCapi::hangup() { plainExchange(Command("hangup")); }

void SimpleCapi::connect(const SimpleCapi& first, const SimpleCapi& second) {
  // The line numbers are read under the lock: a setMSISDN of this object that
  // is waiting for its answer is seen with the number that the answer sets.
  std::lock_guard lock(mutex_);
  sendCommand(Command("connect").arg(first.line()).arg(second.line()).line());
  readAnswer(kPlainAnswer);
}

void SimpleCapi::close() {
  std::lock_guard lock(mutex_);
  sendCommand("close");
  try {
    readAnswer(kPlainAnswer);
  } catch (const Failure&) {
    // Whatever the server makes of "close" is its own affair.
  }
}

}  // namespace tandrel
