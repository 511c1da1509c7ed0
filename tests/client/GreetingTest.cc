#include <gtest/gtest.h>
#include <netdb.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "client/Failures.h"
#include "client/SimpleCapi.h"
#include "tests/client/Conversation.h"
#include "tests/support/LocalPort.h"

namespace tandrel {
namespace {

Outcome NoLineFree(std::string message) {
  return {"tandrel::NoLineFreeException", std::move(message)};
}

struct GreetingCase {
  const char* what;
  std::string greeting;  // every byte the server sends before it ends the connection
  Outcome outcome;       // the line number, or the constructor's failure
};

TEST(Greeting, GivesTheLineNumberOrTheConstructorsFailure) {
  const GreetingCase cases[] = {
      {"plain", "open=3\n", Returned("3")},
      {"capitals", "OPEN=3\n", Returned("3")},
      {"mixed case, CR LF", "oPeN=3\r\n", Returned("3")},
      {"CR alone", "open=3\r", Returned("3")},
      {"no line end before the end", "open=3", Returned("3")},
      {"leading zeros", "open=007\n", Returned("7")},
      {"negative", "open=-1\n", Returned("-1")},
      {"refusal", "error: all lines busy\n", NoLineFree("all lines busy")},
      {"refusal without text", "error: \n", NoLineFree("")},
      {"no number", "open=\n", NumberFormat("")},
      {"blank after the number", "open=3 \n", NumberFormat("3 ")},
      {"refusal text where the number goes", "open=error: x\n", NumberFormat("error: x")},
      {"no equals sign", "open\n", WrongForm("open", "open=")},
      {"empty line", "\n", WrongForm("", "open=")},
      {"refusal in capitals", "ERROR: busy\n", WrongForm("ERROR: busy", "open=")},
      {"refusal without its blank", "error:busy\n", WrongForm("error:busy", "open=")},
      {"closed at once", "", IOFailure("Got NULL while reading from socket")},
  };
  for (const GreetingCase& c : cases) {
    SCOPED_TRACE(c.what);
    Conversation talk(c.greeting);
    EXPECT_EQ(Attempt([&] { return std::to_string(talk.client().line()); }), c.outcome);
    // The server speaks first, and the end of a client sends nothing either.
    EXPECT_EQ(talk.finish(), "");
  }
}

TEST(Greeting, EndedByCrDoesNotWaitForTheLineFeed) {
  // The LF of this CR LF comes only after the client has spoken: a client
  // that waited for it would never send its command.
  Conversation talk("open=3\r");
  talk.server().expectLine("hangup").send("\nok\n");
  EXPECT_EQ(Attempt([&] {
              talk.client().hangup();
              return std::to_string(talk.client().line());
            }),
            Returned("3"));
  EXPECT_EQ(talk.finish(), "hangup\n");
}

TEST(Greeting, HostThatDoesNotResolveIsAnUnknownHost) {
  try {
    SimpleCapi capi("bad..host", 1);
    ADD_FAILURE() << "connected to bad..host";
  } catch (const IOException& failure) {
    EXPECT_EQ(std::string(failure.kind()), "tandrel::UnknownHostException");
    EXPECT_EQ(failure.message(), std::string("bad..host: ") + gai_strerror(EAI_NONAME));
  }
}

TEST(Greeting, PortThatRefusesIsAnIOFailure) {
  const e2e::LocalPort refusing(e2e::LocalPort::Mode::kRefusing);
  const int port = std::stoi(refusing.port());

  EXPECT_EQ(Attempt([&] {
              SimpleCapi capi("127.0.0.1", port);
              return "connected";
            }),
            IOFailure("connect to 127.0.0.1 port " + std::to_string(port) + ": " +
                      std::strerror(ECONNREFUSED)));
}

TEST(Greeting, PortOutOfRangeFailsBeforeTheHostIsLookedUp) {
  const int32_t ports[] = {-1, 65536, 70000, 2147483647, INT32_MIN};
  for (const int32_t port : ports) {
    SCOPED_TRACE(port);
    // bad..host never resolves: the port's failure shows that it came first.
    EXPECT_EQ(Attempt([&] {
                SimpleCapi capi("bad..host", port);
                return "connected";
              }),
              IOFailure("port " + std::to_string(port) + " is out of range 0..65535"));
  }
}

}  // namespace
}  // namespace tandrel
