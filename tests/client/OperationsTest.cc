/*
 * Tests SimpleCapi's operations against a scripted server: the exact command line each sends and
 * what it makes of the answer, how answer numbers map to yes or no, that set msisdn keeps the line
 * number after a failure, the order of connect's arguments, that close drops every failure of its
 * answer, and that an argument holding a line break is refused before anything is sent.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/CapiEvent.h"
#include "client/SimpleCapi.h"
#include "sim/Escape.h"
#include "tests/client/Conversation.h"
#include "tests/support/ScratchDir.h"

namespace tandrel {
namespace {

// answer, reject and ignore send only the event's id, so an event with just the id suffices.
CapiEvent EventWithId(int32_t id) {
  CapiEvent event;
  event.id = id;
  return event;
}

struct ExchangeCase {
  std::string line;  // the command line the operation sends, without its LF
  std::string answer;
  Operation operation;
  std::string result;
};

// The cases show that arguments go into the line as given: empty arguments and leading or trailing
// blanks stay ("call  123  -5"), speak and record put their text in double quotes with inner
// quotes left as they are, and numbers are printed in decimal down to INT32_MIN. A number nobody
// asked for, such as "ok=3" after del, is ignored, and "okay" still counts as ok.
TEST(Operations, SendTheirLineAndMapTheirAnswer) {
  const ExchangeCase cases[] = {
      {"set msisdn +49 30 123", "ok=12",
       [](SimpleCapi& c) {
         // The answer "ok=12" to set msisdn becomes the new line number.
         c.setMSISDN("+49 30 123");
         return std::to_string(c.line());
       },
       "12"},
      {"accept", "ok", [](SimpleCapi& c) { return c.acceptCalls(), ""; }, ""},
      {"call +49 30 123 60", "ok=0",
       [](SimpleCapi& c) { return std::to_string(c.call("+49 30 123", 60)); }, "0"},
      {"call  123  -5", "ok=-1", [](SimpleCapi& c) { return std::to_string(c.call(" 123 ", -5)); },
       "-1"},
      {"call  0", "ok=2", [](SimpleCapi& c) { return std::to_string(c.call("", 0)); }, "2"},
      {"call 1 2147483647", "ok=7",
       [](SimpleCapi& c) { return std::to_string(c.call("1", INT32_MAX)); }, "7"},
      {"call_nonblock +1 2", "ok=77",
       [](SimpleCapi& c) { return std::to_string(c.call_nonblock("+1 2")); }, "77"},
      {"call_nonblock ", "ok=-9", [](SimpleCapi& c) { return std::to_string(c.call_nonblock("")); },
       "-9"},
      {"del my file.wav", "OK", [](SimpleCapi& c) { return c.del("my file.wav"), ""; }, ""},
      {"del ", "ok=3", [](SimpleCapi& c) { return c.del(""), ""; }, ""},
      {"beep *#0123456789", "ok=3", [](SimpleCapi& c) { return c.beep("*#0123456789"), ""; }, ""},
      {"beep ", "ok", [](SimpleCapi& c) { return c.beep(""), ""; }, ""},
      {"hold", "ok=2", [](SimpleCapi& c) { return YesNo(c.hold()); }, "yes"},
      {"retrieve", "ok=0", [](SimpleCapi& c) { return YesNo(c.retrieve()); }, "no"},
      {"supplemental *21*123#", "ok=-1",
       [](SimpleCapi& c) { return YesNo(c.supplemental("*21*123#")); }, "yes"},
      {"supplemental ", "ok=0", [](SimpleCapi& c) { return YesNo(c.supplemental("")); }, "no"},
      {"play a b.wav", "ok=17", [](SimpleCapi& c) { return std::to_string(c.play("a b.wav")); },
       "17"},
      {"play ", "ok=-3", [](SimpleCapi& c) { return std::to_string(c.play("")); }, "-3"},
      {"speak \"say \"hi\" \"", "ok=5",
       [](SimpleCapi& c) { return std::to_string(c.speak("say \"hi\" ")); }, "5"},
      {"speak \"\"", "ok=0", [](SimpleCapi& c) { return std::to_string(c.speak("")); }, "0"},
      {"record \"n\"x\" -7", "ok=8",
       [](SimpleCapi& c) { return std::to_string(c.record("n\"x", -7)); }, "8"},
      {"record \"\" 0", "ok=-8", [](SimpleCapi& c) { return std::to_string(c.record("", 0)); },
       "-8"},
      {"fax +49 30 1 doc.tif", "ok=1",
       [](SimpleCapi& c) { return YesNo(c.fax("+49 30 1", "doc.tif")); }, "yes"},
      {"fax  ", "ok=2", [](SimpleCapi& c) { return YesNo(c.fax("", "")); }, "no"},
      {"stop 0", "Ok=17", [](SimpleCapi& c) { return c.stop(0), ""; }, ""},
      {"stop -2147483648", "okay", [](SimpleCapi& c) { return c.stop(INT32_MIN), ""; }, ""},
      {"listen -1", "msisdn=\ncalled_msisdn=\nid=0\ntype=0\njobid=0\ntone=0\nreason=0\nok",
       [](SimpleCapi& c) { return c.listen(-1).toString(); }, "TIMEOUT msisdn="},
      {"answer 12", "ok=-1", [](SimpleCapi& c) { return YesNo(c.answer(EventWithId(12))); }, "yes"},
      {"reject -5", "ok", [](SimpleCapi& c) { return c.reject(EventWithId(-5)), ""; }, ""},
      {"ignore 0", "ok=1", [](SimpleCapi& c) { return c.ignore(CapiEvent()), ""; }, ""},
      {"forward ", "ok=0", [](SimpleCapi& c) { return YesNo(c.forward("")); }, "no"},
      {"forward +49 30 9", "ok=2", [](SimpleCapi& c) { return YesNo(c.forward("+49 30 9")); },
       "yes"},
      {"hangup", "OK=5", [](SimpleCapi& c) { return c.hangup(), ""; }, ""},
      {"connect 3 3", "ok", [](SimpleCapi& c) { return c.connect(c, c), ""; }, ""},
      {"close", "ok", [](SimpleCapi& c) { return c.close(), ""; }, ""},
      {"close", "ok", [](SimpleCapi& c) { return c.finalize(), ""; }, ""},
  };
  // Each case gets its own connection, whose greeting open=3 is why connect(c, c) sends "connect 3
  // 3"; finish then shows that the case's line was the only thing sent.
  for (const ExchangeCase& c : cases) {
    SCOPED_TRACE(c.line);
    Conversation talk;
    talk.server().expectLine(c.line).send(c.answer + "\n");
    EXPECT_EQ(Attempt([&] { return c.operation(talk.client()); }), Returned(c.result));
    EXPECT_EQ(talk.finish(), c.line + "\n");
  }
}

struct YesNoCase {
  std::string line;
  Operation operation;
  bool exactlyOne;  // yes only for 1, else yes for everything but 0
};

// Each operation gets one answer per number on one connection; fax says yes only for 1, and the
// others say yes for any nonzero number, -1 and INT32_MIN included.
TEST(Operations, YesNoMappings) {
  const YesNoCase operations[] = {
      {"hold", [](SimpleCapi& c) { return YesNo(c.hold()); }, false},
      {"retrieve", [](SimpleCapi& c) { return YesNo(c.retrieve()); }, false},
      {"supplemental x", [](SimpleCapi& c) { return YesNo(c.supplemental("x")); }, false},
      {"answer 1", [](SimpleCapi& c) { return YesNo(c.answer(EventWithId(1))); }, false},
      {"forward 1", [](SimpleCapi& c) { return YesNo(c.forward("1")); }, false},
      {"fax 1 d", [](SimpleCapi& c) { return YesNo(c.fax("1", "d")); }, true},
  };
  const int32_t numbers[] = {0, 1, 2, -1, INT32_MIN};
  for (const YesNoCase& op : operations) {
    Conversation talk;
    std::vector<Outcome> expected, outcomes;
    for (int32_t n : numbers) {
      talk.server().expectLine(op.line).send("ok=" + std::to_string(n) + "\n");
      expected.push_back(Returned(YesNo(op.exactlyOne ? n == 1 : n != 0)));
    }
    // One call per number, and each call consumes the next scripted answer.
    for (size_t i = 0; i < std::size(numbers); ++i) {
      outcomes.push_back(Attempt([&] { return op.operation(talk.client()); }));
    }
    EXPECT_EQ(outcomes, expected) << op.line;
    talk.finish();
  }
}

TEST(Operations, SetMsisdnKeepsTheLineNumberAfterAFailure) {
  Conversation talk;
  talk.server()
      .expectLine("set msisdn 1")
      .send("error: unknown subscriber\n")
      .expectLine("set msisdn 2")
      .send("ok=x\n")
      .expectLine("set msisdn 3")
      .send("ok\n")
      .expectLine("set msisdn 4")
      .send("ok=12\n");
  SimpleCapi& capi = talk.client();
  const Outcome expected[] = {CommandFailed("unknown subscriber"), NumberFormat("x"),
                              WrongForm("ok", "ok="), Returned()};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Attempt([&] { return capi.setMSISDN(std::to_string(i + 1)), ""; }), expected[i]);
    EXPECT_EQ(capi.line(), i < 3 ? 3 : 12);
  }
  talk.finish();
}

// connect sends the line numbers of its two arguments in order, taken from each connection's
// greeting: 7 and -4.
TEST(Operations, ConnectSendsTheTwoLineNumbersInOrder) {
  Conversation other("open=7\n");
  Conversation negative("open=-4\n");
  negative.server()
      .expectLine("connect -4 -4")
      .send("ok\n")
      .expectLine("connect 7 -4")
      .send("ok\n")
      .expectLine("connect -4 7")
      .send("ok\n");
  SimpleCapi& capi = negative.client();
  SimpleCapi& second = other.client();
  capi.connect(capi, capi);
  capi.connect(second, capi);
  capi.connect(capi, second);
  EXPECT_EQ(negative.finish(), "connect -4 -4\nconnect 7 -4\nconnect -4 7\n");
  // Only the connection that connects speaks.
  EXPECT_EQ(other.finish(), "");
}

// close returns normally whether the answer is an error, has the wrong form, is missing because
// the connection ended, or is ok.
TEST(Operations, CloseDropsEveryFailureOfItsAnswer) {
  const char* answers[] = {"error: bye\n", "what?\n", "", "ok\n"};
  for (const char* answer : answers) {
    SCOPED_TRACE(answer);
    Conversation talk;
    talk.server().expectLine("close");
    // An empty answer: the server ends the connection instead.
    if (*answer) talk.server().send(answer).expectLine("hangup").send("ok\n");
    EXPECT_EQ(Attempt([&] { return talk.client().close(), ""; }), Returned());
    // When an answer came, the hangup reads its own "ok"; when the server ended the connection
    // instead, the hangup meets that end.
    EXPECT_EQ(talk.attemptOnAnotherThread(Hangup),
              *answer ? Returned() : IOFailure("Got NULL while reading from socket"));
    EXPECT_EQ(talk.finish(), "close\nhangup\n");
  }
}

// word is the command word that the refusal message names.
struct RefusalCase {
  std::string word;
  std::function<void(SimpleCapi&, const std::string&)> operation;
};

TEST(Operations, ArgumentWithALineBreakIsRefusedBeforeAnythingIsSent) {
  const e2e::ScratchDir dir;
  const std::string upload = dir.add({.name = "x", .bytes = "x"});
  // fax appears twice so that each of its two arguments is tried.
  const RefusalCase cases[] = {
      {"set msisdn", [](SimpleCapi& c, const std::string& a) { c.setMSISDN(a); }},
      {"call", [](SimpleCapi& c, const std::string& a) { c.call(a, 60); }},
      {"call_nonblock", [](SimpleCapi& c, const std::string& a) { c.call_nonblock(a); }},
      {"put", [&](SimpleCapi& c, const std::string& a) { c.put(upload, a); }},
      {"del", [](SimpleCapi& c, const std::string& a) { c.del(a); }},
      {"beep", [](SimpleCapi& c, const std::string& a) { c.beep(a); }},
      {"supplemental", [](SimpleCapi& c, const std::string& a) { c.supplemental(a); }},
      {"play", [](SimpleCapi& c, const std::string& a) { c.play(a); }},
      {"speak", [](SimpleCapi& c, const std::string& a) { c.speak(a); }},
      {"record", [](SimpleCapi& c, const std::string& a) { c.record(a, 1); }},
      {"fax", [](SimpleCapi& c, const std::string& a) { c.fax(a, "doc"); }},
      {"fax", [](SimpleCapi& c, const std::string& a) { c.fax("123", a); }},
      {"forward", [](SimpleCapi& c, const std::string& a) { c.forward(a); }},
  };
  // A lone LF, a lone CR and a CR LF each count as a line break; the first argument holds a whole
  // "hangup" line after its LF.
  const std::string arguments[] = {"1\nhangup", "\r", "a\r\n"};
  for (const RefusalCase& c : cases) {
    for (const std::string& argument : arguments) {
      SCOPED_TRACE(c.word + " with \"" + sim::Escape(argument) + "\"");
      Conversation talk;
      // hangup is the only line scripted, so finish returning just "hangup\n" proves that the
      // refused operation wrote nothing.
      talk.server().expectLine("hangup").send("ok\n");
      EXPECT_EQ(Attempt([&] { return c.operation(talk.client(), argument), ""; }),
                IOFailure("refusing to send \"" + c.word + "\": an argument holds a line break"));
      // The refusal leaves the lock free and the connection usable from another thread.
      EXPECT_EQ(talk.attemptOnAnotherThread(Hangup), Returned());
      EXPECT_EQ(talk.finish(), "hangup\n");
    }
  }
}

}  // namespace
}  // namespace tandrel
