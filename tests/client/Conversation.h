// Conversation pairs a scripted server with the client that talks to it, so
// that a test reads as the script of one connection: what the server says,
// what it expects, and what the client's operations come to.
//
// The server (an e2e::Peer) greets with "open=3" unless told otherwise.
// client() starts it, which ends the script with the end of the connection,
// so a client that reads more than the script answers sees the end instead
// of waiting forever. finish() drops the client and reports a broken script
// as a test failure.
//
// Nothing here throws but the client's own constructor. One thread builds
// and finishes a conversation; attemptOnAnotherThread() runs one operation on
// a thread of its own.
#ifndef TANDREL_TESTS_CLIENT_CONVERSATION_H_
#define TANDREL_TESTS_CLIENT_CONVERSATION_H_

#include <functional>
#include <memory>
#include <string>

#include "client/SimpleCapi.h"
#include "tests/client/Outcome.h"
#include "tests/support/Peer.h"

namespace tandrel {

// One operation on a connected client, its result as text.
using Operation = std::function<std::string(SimpleCapi&)>;

// The operation that hangs up; its result is "".
std::string Hangup(SimpleCapi& capi);
// The operation "call_nonblock 1"; its result is the answer's number.
std::string CallNonblock(SimpleCapi& capi);

class Conversation {
 public:
  explicit Conversation(std::string greeting = "open=3\n");
  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;

  // The server's script, after its greeting; add steps before client().
  e2e::Peer& server() { return peer_; }

  // Closes the script, starts it and connects the client on the first call;
  // throws what the client's constructor throws.
  SimpleCapi& client();

  // The outcome of `operation` run on another thread, so that a lock left
  // held or a blocked write shows as a failure: "stuck" when it has not ended
  // within guard::kOperation. The client is then left to that thread, never destroyed, and
  // every later attempt is "stuck" at once; `operation` must own what it uses.
  Outcome attemptOnAnotherThread(const Operation& operation);

  // Ends the client, then the script; every byte the client sent. A script
  // that was not kept is reported as a test failure.
  std::string finish();

 private:
  e2e::Peer peer_;
  std::unique_ptr<SimpleCapi> client_;
  bool started_ = false;
};

}  // namespace tandrel

#endif  // TANDREL_TESTS_CLIENT_CONVERSATION_H_
