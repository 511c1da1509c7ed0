/*
 * Tests how the client judges a single answer line: a plain command such as hangup needs an "ok"
 * prefix, a number command such as call_nonblock needs "ok=" and a 32-bit number, and "error: "
 * makes a command failure. After every answer a second thread sends "play next", which proves that
 * the lock was released and that exactly one line was consumed. A second test writes and reads on
 * a connection the server has already dropped.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "client/SimpleCapi.h"
#include "tests/client/Conversation.h"
#include "tests/support/ScratchDir.h"

namespace tandrel {
namespace {

struct AnswerCase {
  bool number;         // a number answer (call_nonblock) or a plain one (hangup)
  std::string answer;  // the server's answer line, line end included
  Outcome outcome;
};

TEST(Answer, EachLineIsJudgedAndConsumedAlone) {
  // As the cases show, "ok" matches in any letter case with anything after it, while "error: "
  // counts only in lower case and with its blank; a CR before the LF is dropped, and 2147483648,
  // one past the int32 maximum, is a number format failure.
  const AnswerCase cases[] = {
      {false, "ok\n", Returned()},
      {false, "OK\n", Returned()},
      {false, "Ok=17\n", Returned()},
      {false, "okay\n", Returned()},
      {false, "ok error: busy\n", Returned()},
      {false, "ok\r\n", Returned()},
      {false, "o\n", WrongForm("o", "ok")},
      {false, "\n", WrongForm("", "ok")},
      {false, " ok\n", WrongForm(" ok", "ok")},
      {false, "Error: busy\n", WrongForm("Error: busy", "ok")},
      {false, "ERROR: busy\n", WrongForm("ERROR: busy", "ok")},
      {false, "error:x\n", WrongForm("error:x", "ok")},
      {false, "error: no call up\n", CommandFailed("no call up")},
      {false, "error: \n", CommandFailed("")},
      {false, "error: ok\n", CommandFailed("ok")},
      {true, "ok=5\n", Returned("5")},
      {true, "OK=5\n", Returned("5")},
      {true, "oK=007\n", Returned("7")},
      {true, "ok=-3\n", Returned("-3")},
      {true, "ok=-2147483648\n", Returned("-2147483648")},
      {true, "ok=2147483647\r\n", Returned("2147483647")},
      {true, "ok=2147483648\n", NumberFormat("2147483648")},
      {true, "ok=+3\n", NumberFormat("+3")},
      {true, "ok= 3\n", NumberFormat(" 3")},
      {true, "ok=3 \n", NumberFormat("3 ")},
      {true, "ok=\n", NumberFormat("")},
      {true, "ok=error: busy\n", NumberFormat("error: busy")},
      {true, "ok\n", WrongForm("ok", "ok=")},
      {true, "okay\n", WrongForm("okay", "ok=")},
      {true, "Error: busy\n", WrongForm("Error: busy", "ok=")},
      {true, "error: busy\n", CommandFailed("busy")},
      {true, "error: 5\n", CommandFailed("5")},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.answer);
    const std::string command = c.number ? "call_nonblock 1" : "hangup";
    Conversation talk;
    talk.server().expectLine(command).send(c.answer).expectLine("play next").send("ok=42\n");
    EXPECT_EQ(
        Attempt([&] { return c.number ? CallNonblock(talk.client()) : Hangup(talk.client()); }),
        c.outcome);
    // The lock is free for another thread, and the next command reads its own answer.
    EXPECT_EQ(talk.attemptOnAnotherThread(
                  [](SimpleCapi& capi) { return std::to_string(capi.play("next")); }),
              Returned("42"));
    // Only the two command lines were sent, so no answer, however it was judged, made the client
    // send anything more.
    EXPECT_EQ(talk.finish(), command + "\nplay next\n");
  }
}

TEST(ClosedConnection, WritesGoUnreportedAndTheNextReadSeesTheEnd) {
  const e2e::ScratchDir dir;
  // A 1 MiB file, so that put has a large amount to write into the dropped connection.
  const std::string file = dir.add({.name = "f", .bytes = std::string(1 << 20, 'x')});
  Conversation talk;
  SimpleCapi& capi = talk.client();
  // With the server gone altogether, the client's writes meet a reset; they
  // must neither raise SIGPIPE nor fail by themselves.
  talk.server().end(std::chrono::milliseconds(0));
  const Outcome gone = IOFailure("Got NULL while reading from socket");
  // The end of the connection is reported again on every later read, not only on the first.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Attempt([&] { return Hangup(capi); }), gone);
  EXPECT_EQ(Attempt([&] { return capi.put(file, "f"), ""; }), gone);
  // close reports no failure even with the server gone.
  EXPECT_EQ(Attempt([&] { return capi.close(), ""; }), Returned());
  EXPECT_EQ(Attempt([&] { return CallNonblock(capi); }), gone);
  talk.finish();
}

}  // namespace
}  // namespace tandrel
