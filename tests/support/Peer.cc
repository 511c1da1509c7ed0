/*
 * Wraps a sim::ScriptedPeer and forwards each script step to it, returning *this so that calls
 * chain. Every step is bounded by the hang guard. start() adds a close step before the script
 * runs. finish() ends the run through end() and then compares what was received with the peer's
 * expected() bytes.
 */
#include "tests/support/Peer.h"

#include "sim/Escape.h"
#include "tests/support/HangGuard.h"

namespace tandrel::e2e {

Peer::Peer() { peer_.setStepTimeout(guard::kPeerStep); }

Peer& Peer::greet(int line) { return send("open=" + std::to_string(line) + "\n"); }

Peer& Peer::send(const std::string& bytes) {
  peer_.send(bytes);
  return *this;
}

Peer& Peer::expectLine(const std::string& line) {
  peer_.expectLine(line);
  return *this;
}

Peer& Peer::expectBytes(const std::string& bytes) {
  peer_.expectBytes(bytes);
  return *this;
}

Peer& Peer::close() {
  peer_.close();
  return *this;
}

Peer& Peer::pause(std::chrono::milliseconds delay) {
  peer_.pause(delay);
  return *this;
}

std::string Peer::port() const { return std::to_string(peer_.port()); }

// The close step is added first, so a client that reads past the last answer sees the connection
// end instead of waiting.
void Peer::start() {
  close();
  peer_.start();
}

// The overall bound is kPeerFinish, which is ten seconds above kPeerStep, so a step that times out
// fails by its own bound before finish gives up.
sim::ScriptedPeer::Result Peer::end(std::chrono::milliseconds linger) {
  return peer_.finish(linger, guard::kPeerFinish);
}

::testing::AssertionResult Peer::finish() {
  const sim::ScriptedPeer::Result result = end();
  if (!result.ok) {
    return ::testing::AssertionFailure()
           << "the server's script broke: " << result.error << "\n  received \""
           << sim::Escape(result.received) << "\"";
  }
  // This check runs only on a script that succeeded, and it catches bytes the client sent beyond
  // what the script expected.
  if (result.received != peer_.expected()) {
    return ::testing::AssertionFailure()
           << "the client sent more than the script expected:\n"
           << "  received \"" << sim::Escape(result.received) << "\"\n  expected \""
           << sim::Escape(peer_.expected()) << "\"";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tandrel::e2e
