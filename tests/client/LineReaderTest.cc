#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "client/SimpleCapi.h"
#include "tests/client/Conversation.h"

namespace tandrel {
namespace {

TEST(LineReader, LineEndsAreLfCrOrCrLf) {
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

}  // namespace
}  // namespace tandrel
