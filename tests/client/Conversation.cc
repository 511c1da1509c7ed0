/*
 * Implements Conversation and the printing of outcomes: client() starts the scripted peer on first
 * use and connects to its port, attemptOnAnotherThread() runs an operation on a detached thread
 * under a time limit, and finish() drops the client before ending the peer.
 */
#include "tests/client/Conversation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "tests/support/HangGuard.h"

namespace tandrel {

// An empty kind marks a returned value; any other kind prints as kind("text"), which is how gtest
// shows outcomes that differ.
std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  if (outcome.kind.empty()) return out << "returned \"" << outcome.text << "\"";
  return out << outcome.kind << "(\"" << outcome.text << "\")";
}

// The message the client gives when a line lacks the expected prefix, with "*" after the prefix:
// WrongForm("o", "ok") reads got, "o" but expected "ok*".
Outcome WrongForm(const std::string& line, const std::string& expected) {
  return IOFailure("while reading from socket: got, \"" + line + "\" but expected \"" + expected +
                   "*\"");
}

std::string Hangup(SimpleCapi& capi) {
  capi.hangup();
  return "";
}

std::string CallNonblock(SimpleCapi& capi) { return std::to_string(capi.call_nonblock("1")); }

Conversation::Conversation(std::string greeting) { peer_.send(greeting); }

SimpleCapi& Conversation::client() {
  if (!started_) {
    started_ = true;
    peer_.start();
    client_ = std::make_unique<SimpleCapi>("127.0.0.1", std::stoi(peer_.port()));
  }
  return *client_;
}

Outcome Conversation::attemptOnAnotherThread(const Operation& operation) {
  const Outcome stuck{"stuck", "the operation did not end within " +
                                   std::to_string(guard::kOperation.count()) + " ms"};
  if (started_ && !client_) return stuck;  // an earlier operation still has the client
  // The promise is shared with the thread, so its late set_value still has a target after a
  // timeout has returned.
  auto promise = std::make_shared<std::promise<Outcome>>();
  std::future<Outcome> outcome = promise->get_future();
  SimpleCapi* client = &this->client();
  std::thread([promise, client, operation] {
    promise->set_value(Attempt([&] { return operation(*client); }));
  }).detach();
  if (outcome.wait_for(guard::kOperation) == std::future_status::ready) return outcome.get();
  // The thread may hold or wait for the client's lock for ever; destroying
  // the client under it would be worse than leaking it.
  (void)client_.release();
  return stuck;
}

std::string Conversation::finish() {
  client_.reset();
  const sim::ScriptedPeer::Result result = peer_.end();
  // A broken script fails the test, but the received bytes are still returned.
  EXPECT_TRUE(result.ok) << result.error;
  return result.received;
}

}  // namespace tandrel
