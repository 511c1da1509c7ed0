// Peer is the telephony server of one test, of a run of the program or of
// the library's client: a sim::ScriptedPeer whose every step is bounded by
// the hang guard, and whose finish() requires that the client sent exactly
// what the script expects, in that order, and nothing more, so that a test
// states each byte once; end() gives what was received for a test that
// states it apart.
//
// After close() the server sends nothing more, and what is expected then is
// not read by the script: it is what the client may still write into the
// closed connection, collected by finish().
// start() ends the script with the end of the connection unless it already
// ends so, so a client that reads more than the script answers sees the end
// instead of waiting. Nothing throws but the ScriptedPeer constructor. One
// thread builds, starts and finishes a Peer.
#ifndef TANDREL_TESTS_SUPPORT_PEER_H_
#define TANDREL_TESTS_SUPPORT_PEER_H_

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "sim/ScriptedPeer.h"

namespace tandrel::e2e {

class Peer {
 public:
  Peer();

  // The server sends the greeting "open=<line>".
  Peer& greet(int line = 1);
  // The server sends these bytes.
  Peer& send(const std::string& bytes);
  // The client sends `line` and its LF.
  Peer& expectLine(const std::string& line);
  // The client sends exactly these bytes (an upload's body).
  Peer& expectBytes(const std::string& bytes);
  // The server ends the connection.
  Peer& close();
  // The server waits this long before the next step.
  Peer& pause(std::chrono::milliseconds delay);

  // The port that the client is to connect to, as the command line gives it.
  std::string port() const;

  // Runs the script on its own thread.
  void start();

  // Waits for the end of the script, then for what the client still sends
  // until it closes or `linger` passes, and ends the connection; the
  // script's result, the same on a later call.
  sim::ScriptedPeer::Result end(std::chrono::milliseconds linger = std::chrono::milliseconds(100));

  // end(), and success when the client kept to the script and sent nothing
  // else; the failure tells what went wrong and shows what was received.
  ::testing::AssertionResult finish();

 private:
  sim::ScriptedPeer peer_;
};

}  // namespace tandrel::e2e

#endif  // TANDREL_TESTS_SUPPORT_PEER_H_
