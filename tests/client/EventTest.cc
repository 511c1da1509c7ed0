/*
 * Tests listen(), which reads a block of seven fields in a fixed order (msisdn, called_msisdn, id,
 * type, jobid, tone, reason) closed by an ok line, and the text forms of CapiEvent. The cases
 * cover letter case and line ends in the block, the mapping of tone codes to characters, a block
 * that fails part-way and leaves its later lines unread, and a connection that ends inside a
 * block.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/CapiEvent.h"
#include "client/SimpleCapi.h"
#include "sim/EventBlock.h"
#include "tests/client/Conversation.h"

namespace tandrel {
namespace {

using namespace std::string_literals;

// The event and reason codes have the same values in SimpleCapi and CapiEvent.
static_assert(SimpleCapi::TIMEOUT == 0 && CapiEvent::TIMEOUT == 0);
static_assert(SimpleCapi::CAPI_EVENT_HANGUP == 1 && CapiEvent::CAPI_EVENT_HANGUP == 1);
static_assert(SimpleCapi::CAPI_EVENT_INCOMING == 2 && CapiEvent::CAPI_EVENT_INCOMING == 2);
static_assert(SimpleCapi::CAPI_EVENT_DONE == 3 && CapiEvent::CAPI_EVENT_DONE == 3);
static_assert(SimpleCapi::CAPI_EVENT_DIALTONE == 4 && CapiEvent::CAPI_EVENT_DIALTONE == 4);
static_assert(SimpleCapi::CAPI_EVENT_CONNECTED == 5 && CapiEvent::CAPI_EVENT_CONNECTED == 5);
static_assert(SimpleCapi::CAPI_REASON_TECHNICAL == 1 && CapiEvent::CAPI_REASON_TECHNICAL == 1);
static_assert(SimpleCapi::CAPI_REASON_BUSY == 2 && CapiEvent::CAPI_REASON_BUSY == 2);
static_assert(SimpleCapi::CAPI_REASON_WRONGNUMBER == 3 && CapiEvent::CAPI_REASON_WRONGNUMBER == 3);
static_assert(SimpleCapi::CAPI_REASON_REJECTED == 4 && CapiEvent::CAPI_REASON_REJECTED == 4);
static_assert(SimpleCapi::CAPI_REASON_NOANSWER == 5 && CapiEvent::CAPI_REASON_NOANSWER == 5);

// Every field of an event, in one comparable line.
std::string Fields(const CapiEvent& e) {
  // An absent number prints as "absent" and a present one in quotes, so an empty string and no
  // value stay apart.
  return "id=" + std::to_string(e.id) + " type=" + std::to_string(e.type) +
         " msisdn=" + (e.msisdn ? "\"" + *e.msisdn + "\"" : "absent") +
         " called=" + (e.called_msisdn ? "\"" + *e.called_msisdn + "\"" : "absent") +
         " jobid=" + std::to_string(e.jobid) + " tone=" + std::to_string(e.tone) +
         " reason=" + std::to_string(e.reason);
}

TEST(Listen, ReadsTheEightLinesOfTheBlock) {
  const std::string longNumber(200000, '7');  // longer than the client's read buffer
  Conversation talk;
  talk.server()
      .expectLine("listen 7")
      .send(sim::EventBlock(
          {.msisdn = "123", .called = "456", .id = "12", .type = "1", .reason = "2"}))
      .expectLine("listen 0")
      .send(
          "MSISDN= +49 30 1\r\nCalled_Msisdn=\rID=-7\nTyPe=3\njobID=0042\nTone=035\n"
          "REASON=-1\nOK=5\n")
      .expectLine("listen -1")
      .send("msisdn=" + longNumber + "\ncalled_msisdn=" + longNumber +
            "\nid=0\ntype=6\njobid=0\ntone=65\nreason=0\nokay\n");
  // The second block shows that field names match in any letter case, that a line may end in CR
  // LF, LF or a lone CR, that leading zeros are dropped, that a blank after "=" stays in the
  // msisdn, and that "OK=5" closes the block; the third closes with "okay" and has numbers longer
  // than the read buffer, which are read whole.
  SimpleCapi& capi = talk.client();

  CapiEvent hangup = capi.listen(7);
  EXPECT_EQ(Fields(hangup), "id=12 type=1 msisdn=\"123\" called=\"456\" jobid=0 tone=0 reason=2");
  EXPECT_EQ(hangup.toString(), "HANGUP reason=2 msisdn=123");

  CapiEvent done = capi.listen(0);
  // Called_Msisdn, ended by a lone CR, gives an empty string rather than an absent one, and jobid
  // 0042 and tone 035 read as 42 and 35.
  EXPECT_EQ(Fields(done),
            "id=-7 type=3 msisdn=\" +49 30 1\" called=\"\" jobid=42 tone=35 reason=-1");
  EXPECT_EQ(done.toString(), "DONE job=42 msisdn= +49 30 1");

  // Type 6 has no name, so the text form falls back to *UNKNOWN*.
  CapiEvent unknown = capi.listen(-1);
  EXPECT_EQ(unknown.msisdn, longNumber);
  EXPECT_EQ(unknown.called_msisdn, longNumber);
  EXPECT_EQ(unknown.toString(), "*UNKNOWN* msisdn=" + longNumber);

  // Each listen sends its timeout as given, 0 and -1 included.
  EXPECT_EQ(talk.finish(), "listen 7\nlisten 0\nlisten -1\n");
}

struct ToneCase {
  std::string number;  // as the server writes it after "tone="
  char tone;
};

// The tone arrives as a character code: 35 gives '#', 42 gives '*', 48 to 57 give the digits, and
// every other code, -35 and 291 included, gives '\0'; "035" shows that leading zeros are allowed
// here too.
TEST(Listen, ToneMapping) {
  const ToneCase cases[] = {
      {"35", '#'},  {"42", '*'},  {"48", '0'},  {"49", '1'},  {"50", '2'},   {"51", '3'},
      {"52", '4'},  {"53", '5'},  {"54", '6'},  {"55", '7'},  {"56", '8'},   {"57", '9'},
      {"035", '#'}, {"0", '\0'},  {"34", '\0'}, {"36", '\0'}, {"41", '\0'},  {"43", '\0'},
      {"47", '\0'}, {"58", '\0'}, {"65", '\0'}, {"68", '\0'}, {"-35", '\0'}, {"291", '\0'},
  };
  Conversation talk;
  std::vector<std::string> expected, texts;
  for (const ToneCase& c : cases) {
    talk.server()
        .expectLine("listen 7")
        .send(sim::EventBlock(
            {.msisdn = "5", .called = "6", .id = "1", .type = "4", .tone = c.number}));
    // For an unmapped code the expected text holds a NUL character, which std::string(1, '\0')
    // keeps.
    expected.push_back(c.number + ": DIALTONE tone=" + std::string(1, c.tone) + " msisdn=5");
  }
  // Every block was scripted before the first client() call, which closes the script; each listen
  // then consumes one block in order.
  for (const ToneCase& c : cases) {
    texts.push_back(c.number + ": " + talk.client().listen(7).toString());
  }
  EXPECT_EQ(texts, expected);
  talk.finish();
}

struct BlockFailureCase {
  const char* what;
  std::string block;  // what the server answers to "listen 7"
  Outcome listen;
  Outcome nextHangup;  // reads whatever the failed listen left behind
};

// A failing listen stops at the line that failed, having consumed it, and the hangup after it
// reads the next line left in the block, which shows where reading stopped: a failure on the
// fourth line leaves "jobid=0" to the hangup, and a failure on reason leaves "ok", which the
// hangup accepts.
TEST(Listen, StopsAtTheFailingLineAndLeavesTheRest) {
  const BlockFailureCase cases[] = {
      {"fields out of order",
       "called_msisdn=456\nmsisdn=123\nid=12\ntype=1\njobid=0\ntone=0\nreason=2\nok\n",
       WrongForm("called_msisdn=456", "msisdn="), WrongForm("msisdn=123", "ok")},
      {"id and type swapped",
       "msisdn=123\ncalled_msisdn=456\ntype=1\nid=12\njobid=0\ntone=0\nreason=2\nok\n",
       WrongForm("type=1", "id="), WrongForm("id=12", "ok")},
      {"error answer as the fourth line",
       "msisdn=123\ncalled_msisdn=456\nid=12\nerror: line down\njobid=0\ntone=0\nreason=2\nok\n",
       CommandFailed("line down"), WrongForm("jobid=0", "ok")},
      {"plus before the id",
       "msisdn=123\ncalled_msisdn=456\nid=+12\ntype=1\njobid=0\ntone=0\nreason=2\nok\n",
       NumberFormat("+12"), WrongForm("type=1", "ok")},
      {"blank before the type",
       "msisdn=123\ncalled_msisdn=456\nid=12\ntype= 1\njobid=0\ntone=0\nreason=2\nok\n",
       NumberFormat(" 1"), WrongForm("jobid=0", "ok")},
      {"tone sent as its character",
       "msisdn=123\ncalled_msisdn=456\nid=12\ntype=4\njobid=0\ntone=#\nreason=2\nok\n",
       NumberFormat("#"), WrongForm("reason=2", "ok")},
      {"blank after the reason",
       "msisdn=123\ncalled_msisdn=456\nid=12\ntype=1\njobid=0\ntone=0\nreason=2 \nok\n",
       NumberFormat("2 "), Returned()},
      {"error answer in place of ok",
       "msisdn=123\ncalled_msisdn=456\nid=12\ntype=1\njobid=0\ntone=0\nreason=2\nerror: late\n",
       CommandFailed("late"), Returned()},
      {"closing line of the wrong form",
       "msisdn=123\ncalled_msisdn=456\nid=12\ntype=1\njobid=0\ntone=0\nreason=2\nfine\n",
       WrongForm("fine", "ok"), Returned()},
      {"one error answer in place of the block", "error: not now\n", CommandFailed("not now"),
       Returned()},
  };
  for (const BlockFailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    Conversation talk;
    talk.server().expectLine("listen 7").send(c.block).expectLine("hangup").send("ok\n");
    EXPECT_EQ(Attempt([&] { return talk.client().listen(7).toString(); }), c.listen);
    // Run on another thread, so a lock left held by the failed listen shows as "stuck".
    EXPECT_EQ(talk.attemptOnAnotherThread(Hangup), c.nextHangup);
    EXPECT_EQ(talk.finish(), "listen 7\nhangup\n");
  }
}

// The block breaks off after id, so reading the fourth field meets the end of the connection.
TEST(Listen, EndOfTheConnectionWithinTheBlock) {
  Conversation talk;
  talk.server().expectLine("listen 7").send("msisdn=123\ncalled_msisdn=456\nid=12\n");
  EXPECT_EQ(Attempt([&] { return talk.client().listen(7).toString(); }),
            IOFailure("Got NULL while reading from socket"));
  talk.finish();
}

struct TextFormCase {
  int32_t type;
  char tone;
  std::optional<std::string> msisdn;
  std::string head;    // the text form up to the calling number
  std::string number;  // the rest
};

// textHead carries the type's name and adds the reason, job or tone only for HANGUP, DONE and
// DIALTONE; id and called number never appear. textNumber is the calling number: "null" when
// absent and empty when it is empty.
TEST(CapiEventText, HeadByTypeThenTheCallingNumber) {
  const TextFormCase cases[] = {
      {0, '#', "123", "TIMEOUT msisdn=", "123"},
      {1, '#', "123", "HANGUP reason=-2 msisdn=", "123"},
      {2, '#', "123", "INCOMING msisdn=", "123"},
      {3, '#', "123", "DONE job=7 msisdn=", "123"},
      {4, '#', "123", "DIALTONE tone=# msisdn=", "123"},
      {4, '\0', "123", "DIALTONE tone=\0 msisdn="s, "123"},
      {5, '#', "123", "CONNECTED msisdn=", "123"},
      {6, '#', "123", "*UNKNOWN* msisdn=", "123"},
      {-1, '#', "123", "*UNKNOWN* msisdn=", "123"},
      {3, '#', "", "DONE job=7 msisdn=", ""},
      {2, '#', std::nullopt, "INCOMING msisdn=", "null"},
  };
  for (const TextFormCase& c : cases) {
    SCOPED_TRACE(c.head + c.number);
    CapiEvent event;
    event.id = 99;
    event.called_msisdn = "456";
    event.jobid = 7;
    event.reason = -2;
    event.type = c.type;
    event.tone = c.tone;
    event.msisdn = c.msisdn;
    EXPECT_EQ(event.toString(), c.head + c.number);
    EXPECT_EQ(event.textHead(), c.head);
    EXPECT_EQ(event.textNumber(), c.number);
  }
  // A default event has every number zero and both numbers absent, so it reads as a TIMEOUT with a
  // null number.
  EXPECT_EQ(Fields(CapiEvent()), "id=0 type=0 msisdn=absent called=absent jobid=0 tone=0 reason=0");
  EXPECT_EQ(CapiEvent().toString(), "TIMEOUT msisdn=null");
}

}  // namespace
}  // namespace tandrel
