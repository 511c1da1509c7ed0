// ScriptedPeer is a telephony server that follows a fixed script, for tests:
// it accepts one TCP connection on 127.0.0.1 and then, step by step, sends
// given bytes and checks that the client sends exactly the expected ones.
//
// Build the script with the step methods, start() it, run the client, then
// finish() to learn whether the client kept to it and what it sent. Every wait
// (the accept, each read and write) is bounded by the step timeout, so a
// faulty client shows as a failed Result, never as a hang. On the first
// mismatch or timeout the peer ends its side of the connection at once, so a
// client waiting for an answer sees the end of the connection. Writing to a
// client that has gone is not a failure in itself (the next expect reports
// it) and never raises SIGPIPE.
//
// The constructor throws std::system_error when it cannot listen; nothing
// else throws: memory that runs out for what the client sends fails the
// Result. Thread rules: build, start() and finish() on one thread; the
// script runs on a thread of its own; abort() may be called from any thread.
// The destructor stops the script and never hangs.
#ifndef TANDREL_SIM_SCRIPTEDPEER_H_
#define TANDREL_SIM_SCRIPTEDPEER_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/Listener.h"
#include "sim/StopSignal.h"
#include "sim/Stream.h"

namespace tandrel::sim {

class ScriptedPeer {
 public:
  struct Result {
    bool ok;
    // Empty when ok; else what went wrong, with the bytes shown escaped, e.g.
    // step 3: expected "call 1 60\n", got "call 1 6\n".
    std::string error;
    // Every byte that the client sent, uploads included, except those that
    // expectByteCount() only counted.
    std::string received;
    // How many bytes expectByteCount() steps counted without keeping them.
    uint64_t counted = 0;
  };

  // Binds and listens on 127.0.0.1 at a free port at once.
  ScriptedPeer();
  // Binds and listens on 127.0.0.1:`port` at once (0 picks a free port).
  explicit ScriptedPeer(uint16_t port);
  // Stops the script, closes the connection; never hangs.
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  // The port that clients connect to.
  uint16_t port() const { return listener_.port(); }

  // Bounds each wait of the script: the accept, each expect, each send
  // (default 5 s). Call before start().
  ScriptedPeer& setStepTimeout(std::chrono::milliseconds timeout);

  // The steps, run in the order given; each returns *this for chaining.
  // Sends the greeting "open=<line>\n".
  ScriptedPeer& greet(int line = 1);
  // Sends these raw bytes.
  ScriptedPeer& send(std::string bytes);
  // Reads exactly line + "\n" from the client.
  ScriptedPeer& expectLine(std::string line);
  // Reads exactly these raw bytes (an upload body).
  ScriptedPeer& expectBytes(std::string bytes);
  // Reads n bytes of any value without keeping them: they add to
  // Result::counted, not to Result::received (for huge bodies in benchmarks).
  // It fails on a timeout only when a whole step timeout passes with no byte.
  ScriptedPeer& expectByteCount(size_t n);
  // Ends the peer's side of the connection; the script ends here and later
  // steps do not run. The client sees the end of the connection; what it
  // still sends is collected by finish().
  ScriptedPeer& close();
  // Waits this long before the next step.
  ScriptedPeer& pause(std::chrono::milliseconds delay);

  // Every byte that the expect steps so far ask of the client, in order;
  // steps after close() count too, although they do not run: they are what
  // the client may still send into the closed connection. A client that
  // kept to the script sent exactly this (Result::received).
  const std::string& expected() const { return expected_; }
  // The bytes that the expectByteCount() steps so far count (Result::counted).
  uint64_t expectedCount() const { return expectedCount_; }

  // Runs the script on a background thread: accepts one connection (further
  // clients are refused), then runs the steps.
  void start();
  // Ends a running script at once; finish() then reports "aborted".
  void abort();
  // Waits for the script to end (bounded by `timeout`), then keeps reading
  // what the client sends until it closes the connection or `linger` passes,
  // and closes the connection. ok=false with an error text on a mismatch, a
  // timeout, no connection, a script that was never started, or memory that
  // ran out for what the client sent (Result::received then holds what came
  // before). A second call returns the same Result, which lives as long as
  // the peer.
  const Result& finish(std::chrono::milliseconds linger = std::chrono::milliseconds(100),
                       std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  struct Step {
    enum class Kind { kSend, kExpectLine, kExpectBytes, kExpectCount, kClose, kPause };
    Kind kind;
    std::string bytes;
    size_t count = 0;
  };

  ScriptedPeer& add(Step step);
  void run();
  // Each returns the error text, empty when the step passed.
  std::string runStep(const Step& step, const std::string& prefix);
  std::string expect(const Step& step, const std::string& prefix);
  std::string count(const Step& step, const std::string& prefix);
  std::string failure(const std::string& prefix, Stream::Status status, const std::string& what);

  Listener listener_;
  StopSignal stop_;
  Stream stream_;
  std::vector<Step> steps_;
  std::string expected_;
  uint64_t expectedCount_ = 0;
  std::chrono::milliseconds stepTimeout_{5000};
  std::thread thread_;
  std::atomic<size_t> step_{0};  // the step running, from 1; 0 while accepting

  std::mutex mutex_;
  std::condition_variable ended_;
  bool running_ = false;  // guarded by mutex_

  bool finished_ = false;
  Result result_{true, "", "", 0};
};

}  // namespace tandrel::sim

#endif  // TANDREL_SIM_SCRIPTEDPEER_H_
