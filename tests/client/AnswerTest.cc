#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "client/Numbers.h"
#include "client/SimpleCapi.h"
#include "tests/client/Conversation.h"
#include "tests/client/LocalFile.h"

namespace tandrel {
namespace {

std::string Hangup(SimpleCapi& capi) {
  capi.hangup();
  return "";
}

std::string CallNonblock(SimpleCapi& capi) { return std::to_string(capi.call_nonblock("1")); }

struct AnswerCase {
  bool number;         // a number answer (call_nonblock) or a plain one (hangup)
  std::string answer;  // the server's answer line, line end included
  Outcome outcome;
};

TEST(Answer, EachLineIsJudgedAndConsumedAlone) {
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
    EXPECT_EQ(talk.finish(), command + "\nplay next\n");
  }
}

TEST(Answer, LineEndsAreLfCrOrCrLf) {
  // Every answer is already waiting before the second command goes out, but
  // the LF that follows "ok=7\r" comes only after the next command, and the
  // last line ends with the connection.
  Conversation talk;
  talk.server()
      .expectLine("call_nonblock 1")
      .send("ok=1\rok=2\r\nok=3\n\nok=4\r\r\nok=" + std::string(100000, '0') + "5\nok=6\r\n\r" +
            "ok=7\r");
  const Outcome expected[] = {
      Returned("1"),        Returned("2"), Returned("3"),
      WrongForm("", "ok="), Returned("4"), WrongForm("", "ok="),
      Returned("5"),        Returned("6"), WrongForm("", "ok="),
      Returned("7"),        Returned("8"), IOFailure("Got NULL while reading from socket"),
  };
  const size_t count = std::size(expected);
  for (size_t i = 1; i < count - 2; ++i) talk.server().expectLine("call_nonblock 1");
  talk.server().expectLine("call_nonblock 1").send("\nok=8");
  std::string sent;
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE("answer " + std::to_string(i + 1));
    EXPECT_EQ(Attempt([&] { return CallNonblock(talk.client()); }), expected[i]);
    sent += "call_nonblock 1\n";
  }
  EXPECT_EQ(talk.finish(), sent);
}

struct NumberCase {
  const char* text;
  bool valid;
  int32_t value;
};

TEST(Answer, NumberRule) {
  const NumberCase cases[] = {
      {"5", true, 5},
      {"007", true, 7},
      {"0", true, 0},
      {"-0", true, 0},
      {"-3", true, -3},
      {"-2147483648", true, INT32_MIN},
      {"2147483647", true, INT32_MAX},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"+3", false, 0},
      {" 3", false, 0},
      {"3 ", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"--1", false, 0},
      {"3-", false, 0},
      {"0x1A", false, 0},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Attempt([&] { return std::to_string(ParseInt32(c.text)); }),
              c.valid ? Returned(std::to_string(c.value)) : NumberFormat(c.text));
  }
}

TEST(ClosedConnection, WritesGoUnreportedAndTheNextReadSeesTheEnd) {
  const LocalFile file(std::string(1 << 20, 'x'));
  Conversation talk;
  SimpleCapi& capi = talk.client();
  // With the server gone altogether, the client's writes meet a reset; they
  // must neither raise SIGPIPE nor fail by themselves.
  talk.server().finish(std::chrono::milliseconds(0));
  const Outcome gone = IOFailure("Got NULL while reading from socket");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Attempt([&] { return Hangup(capi); }), gone);
  EXPECT_EQ(Attempt([&] { return capi.put(file.path(), "f"), ""; }), gone);
  EXPECT_EQ(Attempt([&] { return capi.close(), ""; }), Returned());
  EXPECT_EQ(Attempt([&] { return CallNonblock(capi); }), gone);
  talk.finish();
}

}  // namespace
}  // namespace tandrel
