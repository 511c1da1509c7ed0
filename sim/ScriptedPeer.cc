/*
 * Runs a scripted exchange with one client: the step methods only append Step records and add what
 * they ask of the client to expected_ or expectedCount_; start() runs run() on a thread, which
 * accepts one connection, wraps it in a Stream and runs the steps until one fails or a close step
 * is reached; finish() waits for that thread, drains what the client still sends and completes
 * Result. The listener, the stream and every wait share stop_, so abort() and the destructor cut
 * the script short at once.
 */
#include "sim/ScriptedPeer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "sim/Escape.h"
#include "sim/WaitFailure.h"

namespace tandrel::sim {

namespace {

using std::chrono::milliseconds;

// How long a mismatched line may take to arrive in full, for the error text.
constexpr milliseconds kRestOfLineWait{50};
// Caps the bytes read past a mismatch to complete the client's line, so a client that never sends
// a line feed cannot grow the error text without end.
constexpr size_t kRestOfLineMax = 256;

constexpr char kOutOfMemory[] = "out of memory";

std::string Millis(milliseconds ms) { return std::to_string(ms.count()) + " ms"; }

// Up to 100 bytes of `bytes` from `from` on, quoted and escaped, with "..."
// outside the quotes where bytes were left out.
std::string Excerpt(std::string_view bytes, size_t from) {
  constexpr size_t kShown = 100;
  from = std::min(from, bytes.size());
  std::string text = from > 0 ? "..." : "";
  text += '"' + Escape(bytes.substr(from, kShown)) + '"';
  // With 250 bytes and from 120, 130 bytes remain, more than 100, so the text ends with "..."; it
  // also begins with "..." because from is past 0.
  if (bytes.size() - from > kShown) text += "...";
  return text;
}

// Where to start excerpts so that the byte at `offset` is in view.
size_t ExcerptStart(size_t offset) { return offset > 80 ? offset - 20 : 0; }

}  // namespace

ScriptedPeer::ScriptedPeer() : ScriptedPeer(0) {}

ScriptedPeer::ScriptedPeer(uint16_t port) : listener_(port) {}

ScriptedPeer::~ScriptedPeer() {
  stop_.fire();
  if (thread_.joinable()) thread_.join();
}

ScriptedPeer& ScriptedPeer::setStepTimeout(milliseconds timeout) {
  stepTimeout_ = timeout;
  return *this;
}

ScriptedPeer& ScriptedPeer::add(Step step) {
  steps_.push_back(std::move(step));
  return *this;
}

ScriptedPeer& ScriptedPeer::greet(int line) { return send("open=" + std::to_string(line) + "\n"); }

ScriptedPeer& ScriptedPeer::send(std::string bytes) {
  return add({Step::Kind::kSend, std::move(bytes)});
}

ScriptedPeer& ScriptedPeer::expectLine(std::string line) {
  // The line feed is part of what is expected, so both expected_ and the step hold it.
  line += '\n';
  expected_ += line;
  return add({Step::Kind::kExpectLine, std::move(line)});
}

ScriptedPeer& ScriptedPeer::expectBytes(std::string bytes) {
  expected_ += bytes;
  return add({Step::Kind::kExpectBytes, std::move(bytes)});
}

ScriptedPeer& ScriptedPeer::expectByteCount(size_t n) {
  expectedCount_ += n;
  return add({Step::Kind::kExpectCount, "", n});
}

ScriptedPeer& ScriptedPeer::close() { return add({Step::Kind::kClose, ""}); }

// Negative delays become 0; the milliseconds are kept in the step's count field.
ScriptedPeer& ScriptedPeer::pause(milliseconds delay) {
  return add(
      {Step::Kind::kPause, "", static_cast<size_t>(std::max<milliseconds::rep>(0, delay.count()))});
}

void ScriptedPeer::start() {
  if (thread_.joinable() || finished_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // running_ is set before the thread exists, so a finish() right after start() waits for the
    // script instead of taking it as ended.
    running_ = true;
  }
  thread_ = std::thread(&ScriptedPeer::run, this);
}

void ScriptedPeer::abort() { stop_.fire(); }

void ScriptedPeer::run() {
  std::string error;
  Fd socket = listener_.accept(Clock::now() + stepTimeout_, stop_);
  // One connection only: a second client is refused rather than left waiting.
  listener_.close();
  if (!socket) {
    error = stop_.fired() ? "aborted" : "no client connected within " + Millis(stepTimeout_);
  } else {
    stream_ = Stream(std::move(socket), stop_);
    // Steps stop at the first error; step_ lets finish() name the step that was running when the
    // script overran.
    for (size_t i = 0; i < steps_.size() && error.empty(); ++i) {
      step_ = i + 1;
      const std::string prefix = "step " + std::to_string(i + 1) + ": ";
      try {
        error = runStep(steps_[i], prefix);
      } catch (const std::bad_alloc&) {
        error = prefix + kOutOfMemory;
      }
      // A close step ends the script even though it passed, so later steps only count towards
      // expected().
      if (steps_[i].kind == Step::Kind::kClose) break;
    }
    // Ending our side at once lets a client that waits for an answer see the
    // end of the connection instead of hanging.
    if (!error.empty()) stream_.shutdownWrite();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  result_.error = std::move(error);
  running_ = false;
  ended_.notify_all();
}

std::string ScriptedPeer::runStep(const Step& step, const std::string& prefix) {
  switch (step.kind) {
    case Step::Kind::kSend: {
      Stream::Status status = stream_.write(step.bytes, Clock::now() + stepTimeout_);
      // A client that has gone shows at the next expect, or not at all when
      // the script needs nothing more from it.
      if (status == Stream::Status::kOk || status == Stream::Status::kClosed) return "";
      return failure(prefix, status, "sending " + Excerpt(step.bytes, 0));
    }
    case Step::Kind::kExpectLine:
    case Step::Kind::kExpectBytes:
      return expect(step, prefix);
    case Step::Kind::kExpectCount:
      return count(step, prefix);
    case Step::Kind::kClose:
      stream_.shutdownWrite();
      return "";
    case Step::Kind::kPause:
      return stop_.sleepUntil(Clock::now() + milliseconds(step.count)) ? "" : "aborted";
  }
  return "";
}

std::string ScriptedPeer::expect(const Step& step, const std::string& prefix) {
  const std::string& want = step.bytes;
  std::string& received = result_.received;
  const size_t start = received.size();
  received.reserve(start + want.size());
  const auto deadline = Clock::now() + stepTimeout_;
  size_t matched = 0;
  while (matched < want.size()) {
    Stream::Status status = stream_.fill(deadline);
    if (status != Stream::Status::kOk) {
      size_t from = ExcerptStart(matched);
      return failure(prefix, status,
                     "expecting " + Excerpt(want, from) + ", got " +
                         Excerpt(std::string_view(received).substr(start), from));
    }
    // Only as many buffered bytes as are still expected are compared; the rest stays in the stream
    // for the next step.
    std::string_view view = stream_.buffered().substr(0, want.size() - matched);
    // memcmp first: benchmarks push hundreds of MiB through here.
    size_t same = view.size();
    if (std::memcmp(view.data(), want.data() + matched, view.size()) != 0) {
      same = static_cast<size_t>(
          std::mismatch(view.begin(), view.end(), want.begin() + matched).first - view.begin());
    }
    bool differs = same < view.size();
    // On a mismatch the wrong byte is kept too, so the error shows it: with want "call 1 60\n" and
    // a client sending "call 1 6\n", same is 8 and take is 9.
    size_t take = differs ? same + 1 : view.size();
    received.append(view.substr(0, take));
    stream_.consume(take);
    if (!differs) {
      matched += take;
      continue;
    }
    size_t offset = matched + same;
    if (step.kind == Step::Kind::kExpectLine) {
      // Show the whole line the client sent, not just its first wrong byte.
      const auto until = Clock::now() + kRestOfLineWait;
      size_t tail = 0;
      // Stops at the client's line feed, after kRestOfLineMax more bytes, or when nothing more
      // arrives within kRestOfLineWait.
      while (received.back() != '\n' && tail < kRestOfLineMax &&
             stream_.fill(until) == Stream::Status::kOk) {
        std::string_view more = stream_.buffered();
        size_t lf = more.find('\n');
        size_t n =
            std::min(lf == std::string_view::npos ? more.size() : lf + 1, kRestOfLineMax - tail);
        received.append(more.substr(0, n));
        stream_.consume(n);
        tail += n;
      }
    }
    // An offset of 90 starts both excerpts at 70, so the wrong byte is the 21st shown; offsets up
    // to 80 start at 0.
    size_t from = ExcerptStart(offset);
    return prefix + "expected " + Excerpt(want, from) + ", got " +
           Excerpt(std::string_view(received).substr(start), from);
  }
  return "";
}

std::string ScriptedPeer::count(const Step& step, const std::string& prefix) {
  uint64_t got = 0;
  std::string error;
  // A huge body may take long in all: only a step timeout without progress fails.
  for (;;) {
    uint64_t before = got;
    // Each round gets a fresh step timeout; a round that timed out after some progress is tried
    // again for the bytes still missing.
    Stream::Status status = stream_.skip(step.count - got, got, Clock::now() + stepTimeout_);
    if (status == Stream::Status::kOk) break;
    if (status != Stream::Status::kTimedOut || got == before) {
      error =
          failure(prefix, status,
                  "counting " + std::to_string(step.count) + " bytes, got " + std::to_string(got));
      break;
    }
  }
  // Counted bytes are added also on failure, so Result::counted shows how far the client got.
  result_.counted += got;
  return error;
}

std::string ScriptedPeer::failure(const std::string& prefix, Stream::Status status,
                                  const std::string& what) {
  if (status == Stream::Status::kStopped) return "aborted";
  return prefix + WaitFailure(status, stepTimeout_, what, stream_.error());
}

const ScriptedPeer::Result& ScriptedPeer::finish(milliseconds linger, milliseconds timeout) {
  if (finished_) return result_;
  finished_ = true;
  if (!thread_.joinable()) {
    result_ = {false, "finish() called before start()", "", 0};
    return result_;
  }
  bool ended;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for with the predicate returns false only when the timeout passed while running_ stayed
    // true.
    ended = ended_.wait_for(lock, timeout, [this] { return !running_; });
  }
  // The stop fires only when the script overran, so the join below cannot hang on a step that is
  // still waiting.
  if (!ended) stop_.fire();
  thread_.join();
  if (!ended) {
    result_.error =
        "script did not finish within " + Millis(timeout) +
        (step_ == 0 ? " (waiting for the client)" : " (at step " + std::to_string(step_) + ")");
  }
  // Bytes the client sends after the last step, or into a closed connection, are appended to
  // received here.
  if (stream_.isOpen()) {
    const auto deadline = Clock::now() + linger;
    try {
      while (stream_.fill(deadline) == Stream::Status::kOk) {
        result_.received.append(stream_.buffered());
        stream_.consume(stream_.buffered().size());
      }
    } catch (const std::bad_alloc&) {
      // What was received up to here stays; the error says that more came.
      result_.error += (result_.error.empty() ? "" : "; then ") + std::string(kOutOfMemory) +
                       " after " + std::to_string(result_.received.size()) +
                       " bytes received, the rest dropped";
    }
    stream_.close();
  }
  result_.ok = result_.error.empty();
  return result_;
}

}  // namespace tandrel::sim
