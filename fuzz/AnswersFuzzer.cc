// Plays the server's side of a connection with the input as the byte stream
// it sends, and holds the client's reading of it against the reading rules
// written plainly here.
//
// The first byte chooses how the stream is cut into reads and which
// commands the client sends (call, hangup, listen); the rest is the stream.
// Two readers see it:
//  - LineReader over a sequenced-packet socket pair, so that every read
//    returns one chosen piece and line ends fall across reads on purpose;
//    its lines must be the reference lines of the whole stream.
//  - SimpleCapi over a loopback TCP connection (its constructor connects by
//    address), which reads the greeting and then the answers of the chosen
//    commands; each outcome (value, or failure kind and message) must be the
//    one that the reference reading of the stream predicts, and the server
//    must receive exactly the command lines the client was asked to send.
// Only tandrel::Failure is expected out of the library; anything else that
// escapes ends the run as a finding.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/CapiEvent.h"
#include "client/Failures.h"
#include "client/LineReader.h"
#include "client/SimpleCapi.h"
#include "fuzz/ReferenceRules.h"
#include "sim/Fd.h"
#include "sim/Listener.h"
#include "sim/StopSignal.h"

namespace tandrel::fuzz {
namespace {

constexpr auto kPeerPatience = std::chrono::seconds(10);
constexpr int kMostCommands = 64;
constexpr const char* kNumberToCall = "+49 30 1234";
constexpr int32_t kCallTimeout = 60;
constexpr int32_t kListenTime = 7;

// Pieces of 1 to 17 bytes in a pattern that the first byte shifts, then the
// rest at once: few enough packets that all fit the socket's buffer, so the
// whole stream is written before the reader starts.
constexpr size_t kSmallPieces = 64;
constexpr size_t kMostReaderBytes = 64 * 1024;

size_t PieceLength(uint8_t choice, size_t index) { return 1 + (choice * 31u + index * 7u) % 17u; }

void CheckLineReader(uint8_t choice, std::string_view stream) {
  stream = stream.substr(0, kMostReaderBytes);
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    Violation("socketpair failed");
  }
  sim::Fd reading(ends[0]);
  sim::Fd writing(ends[1]);
  for (size_t i = 0, at = 0; at < stream.size(); ++i) {
    const size_t length = i < kSmallPieces ? std::min(PieceLength(choice, i), stream.size() - at)
                                           : stream.size() - at;
    if (::send(writing.get(), stream.data() + at, length, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
      Violation("could not write piece " + std::to_string(i));
    }
    at += length;
  }
  ::shutdown(writing.get(), SHUT_WR);

  const std::vector<std::string> expected = ReferenceLines(stream);
  tandrel::LineReader reader(reading.get());
  std::string line;
  for (size_t i = 0;; ++i) {
    const bool got = reader.readLine(line);
    if (!got) {
      if (!line.empty()) Violation("end of stream with a non-empty line");
      if (i != expected.size()) {
        Violation("LineReader ended after " + std::to_string(i) + " lines instead of " +
                  std::to_string(expected.size()));
      }
      break;
    }
    if (i == expected.size()) Violation("LineReader made up line " + std::to_string(i));
    if (line != expected[i]) Violation("LineReader line " + std::to_string(i) + " differs");
  }
  if (reader.readLine(line) || !line.empty()) Violation("LineReader read past the end");
}

// What one operation came to: a failure's kind and message, or no kind and
// the result as text. The number-format failure's message is the library's
// own, so only its kind is compared.
struct Outcome {
  std::string kind;
  std::string text;

  bool operator==(const Outcome&) const = default;
  std::string show() const { return (kind.empty() ? "result" : kind) + " \"" + text + "\""; }
};

Outcome Caught(const tandrel::Failure& failure) {
  const std::string kind = failure.kind();
  return {kind, kind == "tandrel::NumberFormatException" ? "" : failure.message()};
}

std::string ShowEvent(const tandrel::CapiEvent& event) {
  return "id=" + std::to_string(event.id) + " type=" + std::to_string(event.type) +
         " msisdn=" + event.msisdn.value_or("(absent)") +
         " called=" + event.called_msisdn.value_or("(absent)") +
         " jobid=" + std::to_string(event.jobid) +
         " tone=" + std::to_string(static_cast<unsigned char>(event.tone)) +
         " reason=" + std::to_string(event.reason);
}

// The reading rules applied to the stream's lines, one line per answer read.
class ReferenceReading {
 public:
  explicit ReferenceReading(std::string_view stream) : lines_(ReferenceLines(stream)) {}

  bool exhausted() const { return next_ >= lines_.size(); }

  // The rest after `expected` of the next line, or the failure it gives.
  std::optional<Outcome> answer(std::string_view expected, std::string& rest) {
    if (exhausted()) return Outcome{"tandrel::IOException", "Got NULL while reading from socket"};
    const std::string& line = lines_[next_++];
    if (StartsWithAnyCase(line, expected)) {
      rest = line.substr(expected.size());
      return std::nullopt;
    }
    if (line.rfind("error: ", 0) == 0)
      return Outcome{"tandrel::CommandFailedException", line.substr(7)};
    return Outcome{"tandrel::IOException", "while reading from socket: got, \"" + line +
                                               "\" but expected \"" + std::string(expected) +
                                               "*\""};
  }

  std::optional<Outcome> number(std::string_view expected, int32_t& value) {
    std::string rest;
    if (auto failure = answer(expected, rest)) return failure;
    const std::optional<int32_t> parsed = ReferenceInt32(rest);
    if (!parsed) return Outcome{"tandrel::NumberFormatException", ""};
    value = *parsed;
    return std::nullopt;
  }

  Outcome greeting() {
    int32_t line = 0;
    if (auto failure = number("open=", line)) {
      if (failure->kind == "tandrel::CommandFailedException") {
        failure->kind = "tandrel::NoLineFreeException";
      }
      return *failure;
    }
    return {"", "line " + std::to_string(line)};
  }

  Outcome call() {
    int32_t value = 0;
    if (auto failure = number("ok=", value)) return *failure;
    return {"", std::to_string(value)};
  }

  Outcome hangup() {
    std::string rest;
    if (auto failure = answer("ok", rest)) return *failure;
    return {"", ""};
  }

  Outcome listen() {
    tandrel::CapiEvent event;
    std::string text;
    int32_t tone = 0;
    if (auto failure = answer("msisdn=", text)) return *failure;
    event.msisdn = text;
    if (auto failure = answer("called_msisdn=", text)) return *failure;
    event.called_msisdn = text;
    if (auto failure = number("id=", event.id)) return *failure;
    if (auto failure = number("type=", event.type)) return *failure;
    if (auto failure = number("jobid=", event.jobid)) return *failure;
    if (auto failure = number("tone=", tone)) return *failure;
    const bool touchTone = tone == 35 || tone == 42 || (tone >= 48 && tone <= 57);
    event.tone = touchTone ? static_cast<char>(tone) : '\0';
    if (auto failure = number("reason=", event.reason)) return *failure;
    if (auto failure = answer("ok", text)) return *failure;
    return {"", ShowEvent(event)};
  }

 private:
  std::vector<std::string> lines_;
  size_t next_ = 0;
};

enum class Command { kCall, kHangup, kListen };

Command ChosenCommand(uint8_t choice, int index) {
  const int bits = (choice >> (2 * (index % 4))) & 3;
  return bits == 0 ? Command::kCall : bits == 1 ? Command::kHangup : Command::kListen;
}

// The server's side on a thread of its own that serves one connection per
// input: it sends the stream, ends its writing, and keeps what the client
// sends until the client goes. The thread lives as long as the process, so
// that an input costs no thread start.
class LoopbackPeer {
 public:
  LoopbackPeer() : listener_(0), thread_([this] { run(); }) { thread_.detach(); }

  uint16_t port() const { return listener_.port(); }

  // Has the next connection served with `stream`, which must stay alive
  // until finish() returns.
  void serve(std::string_view stream) {
    std::lock_guard lock(mutex_);
    stream_ = stream;
    pending_ = true;
    done_ = false;
    changed_.notify_all();
  }

  // What the client sent, once it has gone. A failure of the peer is a
  // finding and ends the process from the peer's thread.
  std::string finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return done_; });
    return std::move(received_);
  }

 private:
  void run() {
    for (;;) {
      std::string_view stream;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return pending_; });
        pending_ = false;
        stream = stream_;
      }
      std::string received;
      // Failing here, not in finish(), also ends a client that waits for
      // ever, where finish() would never be reached.
      if (const std::string failure = exchange(stream, received); !failure.empty()) {
        Violation(failure);
      }
      std::lock_guard lock(mutex_);
      received_ = std::move(received);
      done_ = true;
      changed_.notify_all();
    }
  }

  // The connection is non-blocking; each wait is bounded, so that a client
  // that hangs shows as a failure rather than a stuck harness.
  std::string exchange(std::string_view stream, std::string& received) {
    const auto deadline = sim::Clock::now() + kPeerPatience;
    const sim::Fd connection = listener_.accept(deadline, stop_);
    if (!connection) return "the client never connected";
    const int fd = connection.get();
    while (!stream.empty()) {
      const ssize_t n = ::send(fd, stream.data(), stream.size(), MSG_NOSIGNAL);
      if (n > 0) {
        stream.remove_prefix(static_cast<size_t>(n));
      } else if (errno != EAGAIN && errno != EINTR) {
        break;  // the client stopped reading and went; the rest is moot
      } else if (stop_.waitFor(fd, POLLOUT, deadline) != sim::StopSignal::Wait::kReady) {
        return "the client stopped reading but stayed";
      }
    }
    ::shutdown(fd, SHUT_WR);
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        received.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno == ECONNRESET) {
        return "";
      } else if (errno != EAGAIN && errno != EINTR) {
        return std::string("reading the client's commands: ") + std::strerror(errno);
      } else if (stop_.waitFor(fd, POLLIN, deadline) != sim::StopSignal::Wait::kReady) {
        return "the client neither sent nor went";
      }
    }
  }

  sim::StopSignal stop_;  // never fired: the waits end by their deadlines
  sim::Listener listener_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string_view stream_;
  bool pending_ = false;
  bool done_ = false;
  std::string received_;
  std::thread thread_;
};

void CheckSession(uint8_t choice, std::string_view stream) {
  // Never destroyed: its thread runs until the process ends.
  static LoopbackPeer& peer = *new LoopbackPeer;
  peer.serve(stream);
  ReferenceReading reference(stream);
  std::string sent;

  const auto compare = [](const char* what, const Outcome& actual, const Outcome& expected) {
    if (actual != expected) {
      Violation(std::string(what) + ": " + actual.show() + " instead of " + expected.show());
    }
  };

  {
    std::unique_ptr<tandrel::SimpleCapi> capi;
    Outcome greeted;
    try {
      capi = std::make_unique<tandrel::SimpleCapi>("127.0.0.1", peer.port());
      greeted = {"", "line " + std::to_string(capi->line())};
    } catch (const tandrel::Failure& failure) {
      greeted = Caught(failure);
    }
    compare("greeting", greeted, reference.greeting());

    for (int i = 0; capi && i < kMostCommands; ++i) {
      // One command past the end of the stream shows the end is reported.
      const bool last = reference.exhausted();
      Outcome actual;
      Outcome expected;
      const char* what = "";
      try {
        switch (ChosenCommand(choice, i)) {
          case Command::kCall:
            what = "call";
            sent +=
                "call " + std::string(kNumberToCall) + " " + std::to_string(kCallTimeout) + "\n";
            expected = reference.call();
            actual = {"", std::to_string(capi->call(kNumberToCall, kCallTimeout))};
            break;
          case Command::kHangup:
            what = "hangup";
            sent += "hangup\n";
            expected = reference.hangup();
            capi->hangup();
            break;
          case Command::kListen: {
            what = "listen";
            sent += "listen " + std::to_string(kListenTime) + "\n";
            expected = reference.listen();
            const tandrel::CapiEvent event = capi->listen(kListenTime);
            // The text form is not judged here, only exercised.
            if (event.toString().empty()) Violation("empty text form of an event");
            actual = {"", ShowEvent(event)};
            break;
          }
        }
      } catch (const tandrel::Failure& failure) {
        actual = Caught(failure);
      }
      compare(what, actual, expected);
      if (last) break;
    }
  }  // the client goes, which ends the peer's reading

  const std::string received = peer.finish();
  if (received != sent) {
    Violation("the client sent \"" + received + "\" instead of \"" + sent + "\"");
  }
}

}  // namespace
}  // namespace tandrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  tandrel::fuzz::CheckLineReader(data[0], stream);
  tandrel::fuzz::CheckSession(data[0], stream);
  return 0;
}
