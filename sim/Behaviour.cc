#include "sim/Behaviour.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>

#include "sim/Escape.h"
#include "sim/Stream.h"

namespace tandrel::sim {

namespace {

// Event types and the hang-up reason that the server reports.
constexpr int kTimeout = 0;
constexpr int kHangup = 1;
constexpr int kDone = 3;
constexpr int kConnected = 5;
constexpr int kReasonBusy = 2;

// No wait may overflow the clock, whatever the client asks for.
constexpr double kLongestWait = 1e7;

const std::string kBadArguments = "error: bad arguments\n";
const std::string kTooLongAnswer =
    "error: line longer than " + std::to_string(Behaviour::kLongestLine) + " bytes\n";

// A 32-bit decimal integer, "-" allowed, nothing else around it.
std::optional<int> ParseInt(std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return {};
  return value;
}

// Splits "a b c" into "a b" and "c": numbers may hold blanks, so only the last
// word of a line is its final argument.
bool SplitLast(std::string_view args, std::string_view& head, std::string_view& last) {
  size_t blank = args.rfind(' ');
  if (blank == std::string_view::npos) return false;
  head = args.substr(0, blank);
  last = args.substr(blank + 1);
  return true;
}

std::string NumberAnswer(int n) { return "ok=" + std::to_string(n) + "\n"; }

}  // namespace

// The state of one connection's line and its answers to the commands.
class Behaviour::Session {
 public:
  Session(int line, const Options& options, Stream& stream)
      : line_(line), options_(options), stream_(stream) {}

  // The answer lines to one command line; none when the conversation must end
  // without an answer (the server stops, or the client went during an upload
  // or a wait).
  std::optional<std::string> answer(std::string_view command);
  // Whether the client asked to end the conversation.
  bool closing() const { return closing_; }

 private:
  struct Event {
    Clock::time_point due;
    int type;
    int jobid;
    int reason;
  };
  using Handler = std::optional<std::string> (Session::*)(std::string_view args);

  Clock::duration scaled(double seconds) const;
  void schedule(Clock::duration delay, int type, int jobid = 0, int reason = 0);
  int startJob();
  void endCall() { events_.clear(); }
  bool holds(std::string_view name) const { return files_.count(std::string(name)) > 0; }
  static std::string noSuchFile(std::string_view name) {
    return "error: no such file " + std::string(name) + "\n";
  }

  std::optional<std::string> setMsisdn(std::string_view args);
  std::optional<std::string> accept(std::string_view) { return "ok\n"; }
  std::optional<std::string> call(std::string_view args);
  std::optional<std::string> callNonblock(std::string_view args);
  std::optional<std::string> put(std::string_view args);
  std::optional<std::string> del(std::string_view args);
  std::optional<std::string> beep(std::string_view);
  std::optional<std::string> yes(std::string_view) { return NumberAnswer(1); }
  std::optional<std::string> play(std::string_view args);
  std::optional<std::string> job(std::string_view) { return NumberAnswer(startJob()); }
  std::optional<std::string> fax(std::string_view args);
  std::optional<std::string> stop(std::string_view args);
  std::optional<std::string> listen(std::string_view args);
  std::optional<std::string> answerCall(std::string_view args);
  std::optional<std::string> dismiss(std::string_view args);
  std::optional<std::string> hangup(std::string_view);
  std::optional<std::string> connect(std::string_view args);
  std::optional<std::string> close(std::string_view);

  const int line_;
  const Options& options_;
  Stream& stream_;
  std::string msisdn_ = "0";
  std::string called_;
  // Only the names: no command reads a file back, and keeping the bytes would
  // make this server the bottleneck of upload benchmarks.
  std::set<std::string> files_;
  std::vector<Event> events_;  // in the order they fall due
  int lastJob_ = 0;
  int lastEvent_ = 0;
  bool closing_ = false;
};

std::optional<std::string> Behaviour::Session::answer(std::string_view command) {
  static const std::map<std::string_view, Handler> kHandlers = {
      {"set", &Session::setMsisdn},  {"accept", &Session::accept},
      {"call", &Session::call},      {"call_nonblock", &Session::callNonblock},
      {"put", &Session::put},        {"del", &Session::del},
      {"beep", &Session::beep},      {"hold", &Session::yes},
      {"retrieve", &Session::yes},   {"supplemental", &Session::yes},
      {"forward", &Session::yes},    {"play", &Session::play},
      {"speak", &Session::job},      {"record", &Session::job},
      {"fax", &Session::fax},        {"stop", &Session::stop},
      {"listen", &Session::listen},  {"answer", &Session::answerCall},
      {"reject", &Session::dismiss}, {"ignore", &Session::dismiss},
      {"hangup", &Session::hangup},  {"connect", &Session::connect},
      {"close", &Session::close},
  };
  size_t blank = command.find(' ');
  std::string_view word = command.substr(0, blank);
  std::string_view args = blank == std::string_view::npos ? "" : command.substr(blank + 1);
  auto handler = kHandlers.find(word);
  if (handler == kHandlers.end()) return "error: unknown command\n";
  return (this->*handler->second)(args);
}

Clock::duration Behaviour::Session::scaled(double seconds) const {
  double real = std::clamp(seconds * options_.timeScale, 0.0, kLongestWait);
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(real));
}

void Behaviour::Session::schedule(Clock::duration delay, int type, int jobid, int reason) {
  Event event{Clock::now() + delay, type, jobid, reason};
  auto later = std::upper_bound(events_.begin(), events_.end(), event.due,
                                [](Clock::time_point due, const Event& e) { return due < e.due; });
  events_.insert(later, event);
}

int Behaviour::Session::startJob() {
  schedule(scaled(options_.jobTime), kDone, ++lastJob_);
  return lastJob_;
}

std::optional<std::string> Behaviour::Session::setMsisdn(std::string_view args) {
  constexpr std::string_view kWord = "msisdn ";
  if (!args.starts_with(kWord)) return kBadArguments;
  msisdn_ = args.substr(kWord.size());
  return NumberAnswer(line_);
}

std::optional<std::string> Behaviour::Session::call(std::string_view args) {
  std::string_view number, limitText;
  std::optional<int> limit;
  if (!SplitLast(args, number, limitText) || !(limit = ParseInt(limitText))) return kBadArguments;
  endCall();
  called_ = number;
  if (options_.busy.count(called_)) return NumberAnswer(1);
  if (options_.noAnswer.count(called_)) {
    if (stream_.idleUntil(Clock::now() + scaled(*limit)) != Stream::Status::kOk) return {};
    return NumberAnswer(-1);
  }
  schedule(scaled(options_.talkTime), kHangup);
  return NumberAnswer(0);
}

std::optional<std::string> Behaviour::Session::callNonblock(std::string_view args) {
  endCall();
  called_ = args;
  if (options_.busy.count(called_)) {
    schedule(Clock::duration::zero(), kHangup, 0, kReasonBusy);
  } else if (!options_.noAnswer.count(called_)) {
    schedule(Clock::duration::zero(), kConnected);
    schedule(scaled(options_.talkTime), kHangup);
  }
  return NumberAnswer(0);
}

std::optional<std::string> Behaviour::Session::put(std::string_view args) {
  std::string_view name, sizeText;
  std::optional<int> size;
  if (!SplitLast(args, name, sizeText) || !(size = ParseInt(sizeText)) || *size < 0) {
    return kBadArguments;
  }
  uint64_t received = 0;
  if (stream_.skip(static_cast<size_t>(*size), received, kNoDeadline) != Stream::Status::kOk) {
    return {};
  }
  files_.insert(std::string(name));
  return "ok\n";
}

std::optional<std::string> Behaviour::Session::del(std::string_view args) {
  if (files_.erase(std::string(args)) == 0) return noSuchFile(args);
  return "ok\n";
}

std::optional<std::string> Behaviour::Session::beep(std::string_view) {
  startJob();
  return "ok\n";
}

std::optional<std::string> Behaviour::Session::play(std::string_view args) {
  if (!holds(args)) return noSuchFile(args);
  return NumberAnswer(startJob());
}

std::optional<std::string> Behaviour::Session::fax(std::string_view args) {
  std::string_view number, name;
  if (!SplitLast(args, number, name)) return kBadArguments;
  if (!holds(name)) return noSuchFile(name);
  startJob();
  return NumberAnswer(1);
}

std::optional<std::string> Behaviour::Session::stop(std::string_view args) {
  std::optional<int> job = ParseInt(args);
  if (!job) return kBadArguments;
  auto running = std::find_if(events_.begin(), events_.end(),
                              [&](const Event& e) { return e.type == kDone && e.jobid == *job; });
  if (running == events_.end()) return "error: no such job " + std::string(args) + "\n";
  events_.erase(running);
  schedule(Clock::duration::zero(), kDone, *job);
  return "ok\n";
}

std::optional<std::string> Behaviour::Session::listen(std::string_view args) {
  std::optional<int> limit = ParseInt(args);
  if (!limit) return kBadArguments;
  const auto until = Clock::now() + scaled(*limit);
  Event event{until, kTimeout, 0, 0};
  if (!events_.empty() && events_.front().due <= until) {
    event = events_.front();
    events_.erase(events_.begin());
  }
  if (stream_.idleUntil(event.due) != Stream::Status::kOk) return {};
  return "msisdn=" + msisdn_ + "\ncalled_msisdn=" + called_ +
         "\nid=" + std::to_string(++lastEvent_) + "\ntype=" + std::to_string(event.type) +
         "\njobid=" + std::to_string(event.jobid) +
         "\ntone=0\nreason=" + std::to_string(event.reason) + "\nok\n";
}

std::optional<std::string> Behaviour::Session::answerCall(std::string_view args) {
  if (!ParseInt(args)) return kBadArguments;
  return NumberAnswer(1);
}

std::optional<std::string> Behaviour::Session::dismiss(std::string_view args) {
  if (!ParseInt(args)) return kBadArguments;
  return "ok\n";
}

std::optional<std::string> Behaviour::Session::hangup(std::string_view) {
  endCall();
  return "ok\n";
}

std::optional<std::string> Behaviour::Session::connect(std::string_view args) {
  std::string_view first, second;
  if (!SplitLast(args, first, second) || !ParseInt(first) || !ParseInt(second)) {
    return kBadArguments;
  }
  return "ok\n";
}

std::optional<std::string> Behaviour::Session::close(std::string_view) {
  closing_ = true;
  return "ok\n";
}

Behaviour::Behaviour(Options options, uint16_t port)
    : options_(std::move(options)), listener_(port) {}

Behaviour::~Behaviour() { stop(); }

void Behaviour::start() {
  if (acceptor_.joinable() || stop_.fired()) return;
  acceptor_ = std::thread(&Behaviour::serve, this);
}

void Behaviour::stop() {
  stop_.fire();
  if (acceptor_.joinable()) acceptor_.join();
  for (Worker& worker : workers_) {
    if (worker.thread.joinable()) worker.thread.join();
  }
  workers_.clear();
}

int Behaviour::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

std::vector<std::string> Behaviour::commands(int line) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = commands_.find(line);
  return found == commands_.end() ? std::vector<std::string>() : found->second;
}

void Behaviour::serve() {
  while (!stop_.fired()) {
    Fd socket;
    try {
      socket = listener_.accept(kNoDeadline, stop_);
    } catch (const std::exception& e) {
      // Out of descriptors, say: give the sessions time to end, then go on.
      std::fprintf(stderr, "velkord-sim: %s\n", e.what());
      stop_.sleepUntil(Clock::now() + std::chrono::milliseconds(100));
      continue;
    }
    if (!socket) return;
    // Join the threads of conversations that have ended, so that a server
    // that runs for long does not pile them up.
    workers_.remove_if([](Worker& worker) {
      if (!worker.done) return false;
      worker.thread.join();
      return true;
    });
    int line;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      line = ++connections_;
      if (options_.record) commands_[line];
    }
    // Out of threads or memory: this client is turned away ungreeted (its
    // socket goes with the thread's arguments or with this loop's turn) and
    // its number goes to the next one; the others are served on.
    auto turnAway = [&](const char* lacking, const char* reason) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        --connections_;
        commands_.erase(line);
      }
      std::fprintf(stderr, "velkord-sim: no %s for a new connection, closed it: %s\n", lacking,
                   reason);
    };
    try {
      Worker& worker = workers_.emplace_back();
      try {
        worker.thread =
            std::thread(&Behaviour::converse, this, std::move(socket), line, std::ref(worker.done));
      } catch (...) {
        workers_.pop_back();
        throw;
      }
    } catch (const std::system_error& e) {
      turnAway("thread", e.what());
    } catch (const std::bad_alloc&) {
      turnAway("memory", std::strerror(ENOMEM));
    }
  }
}

void Behaviour::converse(Fd socket, int line, std::atomic<bool>& done) {
  // Closed only after the log line, so that a client that sees the end sees it logged.
  Stream stream(std::move(socket), stop_);
  try {
    talk(stream, line);
  } catch (const std::bad_alloc&) {
    // Unwinding gave back what this connection held; the others go on.
    std::fprintf(stderr, "velkord-sim: no memory for connection %d, closed it: %s\n", line,
                 std::strerror(ENOMEM));
  }
  done = true;
}

void Behaviour::talk(Stream& stream, int line) {
  Session session(line, options_, stream);
  std::string answer = "open=" + std::to_string(line) + "\n";
  trace(line, ">", answer);
  Stream::Status status = stream.write(answer, kNoDeadline);
  while (status == Stream::Status::kOk && !session.closing()) {
    // A new string for each line, so that a long line's buffer goes with it.
    std::string command;
    Stream::Status read = stream.readLine(command, kNoDeadline, kLongestLine);
    if (read == Stream::Status::kTooLong) {
      command = std::string();
      refuse(stream, line);
      return;
    }
    if (read != Stream::Status::kOk) return;
    // A client typed by hand may end its lines with CR LF.
    if (!command.empty() && command.back() == '\r') command.pop_back();
    trace(line, "<", command);
    if (options_.record) record(line, command);
    std::optional<std::string> reply = session.answer(command);
    if (!reply) return;
    trace(line, ">", *reply);
    status = stream.write(*reply, kNoDeadline);
  }
}

void Behaviour::refuse(Stream& stream, int line) {
  std::fprintf(stderr, "velkord-sim: connection %d sent a line longer than %zu bytes, closed it\n",
               line, kLongestLine);
  trace(line, ">", kTooLongAnswer);
  if (stream.write(kTooLongAnswer, kNoDeadline) != Stream::Status::kOk) return;
  // The end of the stream follows the answer; what the client still sends is
  // dropped as it comes until it ends too, since closing with bytes unread
  // would reset the connection and might lose the answer.
  stream.shutdownWrite();
  uint64_t dropped = 0;
  stream.skip(SIZE_MAX, dropped, kNoDeadline);
}

void Behaviour::record(int line, std::string command) {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_[line].push_back(std::move(command));
}

void Behaviour::trace(int line, const char* direction, std::string_view text) const {
  if (!options_.verbose) return;
  std::string entry =
      "velkord-sim: [" + std::to_string(line) + "] " + direction + " " + Escape(text) + "\n";
  std::fwrite(entry.data(), 1, entry.size(), stderr);
}

}  // namespace tandrel::sim
