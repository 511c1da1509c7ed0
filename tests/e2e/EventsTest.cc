// Following the call: for every action and every kind of event, whether the
// run listens again, hangs up, or leaves without hanging up. An event that
// lets the run listen again is followed by a HANGUP, which ends the call.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "sim/EventBlock.h"
#include "tests/support/Console.h"
#include "tests/support/Road.h"

namespace tandrel::e2e {
namespace {

enum class After { kListen, kHangUp, kLeave };

// The run up to its first listen, for one action.
struct Action {
  std::string name;
  std::vector<std::string> args;
  std::vector<Entry> files;
  std::function<void(Peer&)> act;  // the action's exchange after the answered call
  std::string out;                 // the verbose output up to the first event
  std::string err;
};

const Action kActions[] = {
    {"Call",
     {"-a", "call", "-n", "123"},
     {},
     [](Peer&) {},
     Parsed("call", "123") + kConnecting,
     "ERROR - call\n"},
    {"Dtmf",
     {"-a", "dtmf", "-n", "123", "5#"},
     {},
     [](Peer& p) { p.expectLine("beep 5#").send("ok\n"); },
     Parsed("dtmf", "123") + kConnecting + "INFO - sending 5#\n",
     "ERROR - DTMF\n"},
    {"Play",
     {"-a", "play", "-n", "123", "-f", "a.wav"},
     {{.name = "a.wav", .bytes = "abc"}},
     [](Peer& p) {
       p.expectLine("put a.wav 3").expectBytes("abc").send("ok\n");
       p.expectLine("play a.wav").send("ok=4\n").expectLine("del a.wav").send("ok\n");
     },
     Played("a.wav"),
     ""},
    {"Fax",
     {"-a", "fax", "-n", "123", "-f", "a.sff"},
     {{.name = "a.sff", .bytes = "abc"}},
     [](Peer& p) {
       p.expectLine("put a.sff 3").expectBytes("abc").send("ok\n");
       p.expectLine("fax 123 a.sff").send("ok=1\n").expectLine("del a.sff").send("ok\n");
     },
     Parsed("fax", "123") + Valid("sff", "fax") + kConnecting + "INFO - faxing file a.sff\n" +
         Uploading("{dir}/a.sff", "a.sff") +
         "INFO - File transfered\nINFO - faxing filea.sff to number 123\nINFO - file faxed\n",
     ""},
    {"Speak",
     {"-a", "speak", "-n", "123", "hi"},
     {},
     [](Peer& p) { p.expectLine("speak \"hi\"").send("ok=4\n"); },
     Spoken("hi"),
     ""},
};

// What follows an event, for the actions in the order of kActions. Every
// block carries a job, a tone and a reason; the text shows only its type's.
struct Rule {
  int type;
  std::string text;
  std::array<After, 5> after;
};

constexpr After L = After::kListen;
constexpr After H = After::kHangUp;
constexpr After E = After::kLeave;

const Rule kRules[] = {
    {0, "TIMEOUT msisdn=0301234", {L, H, L, H, L}},
    {1, "HANGUP reason=2 msisdn=0301234", {E, E, E, E, E}},
    {2, "INCOMING msisdn=0301234", {L, L, L, L, L}},
    {3, "DONE job=4 msisdn=0301234", {H, H, H, H, H}},
    {4, "DIALTONE tone=# msisdn=0301234", {L, L, L, L, L}},
    {5, "CONNECTED msisdn=0301234", {L, L, L, L, L}},
    {9, "*UNKNOWN* msisdn=0301234", {L, L, L, L, L}},
    {-1, "*UNKNOWN* msisdn=0301234", {L, L, L, L, L}},
};

class EventTest : public ::testing::TestWithParam<std::tuple<Rule, size_t>> {};

TEST_P(EventTest, DecidesTheNextStep) {
  const auto& [rule, index] = GetParam();
  const Action& action = kActions[index];
  const After after = rule.after[index];

  std::string events = "INFO - Event: " + rule.text + "\n";
  if (after == After::kListen) events += "INFO - Event: HANGUP reason=2 msisdn=0301234\n";
  CheckRoad({.name = action.name,
             .args = action.args,
             .files = action.files,
             .server =
                 [&](Peer& p) {
                   Answered(p);
                   action.act(p);
                   p.expectLine("listen 7").send(Block(rule.type));
                   if (after == After::kHangUp) p.expectLine("hangup").send("ok\n");
                   if (after == After::kListen) p.expectLine("listen 7").send(Block(1));
                 },
             .out = action.out + events + Ended(),
             .err = action.err});
}

std::string Name(const ::testing::TestParamInfo<std::tuple<Rule, size_t>>& info) {
  const auto& [rule, index] = info.param;
  const std::string type =
      rule.type < 0 ? "Minus" + std::to_string(-rule.type) : std::to_string(rule.type);
  return kActions[index].name + "Type" + type;
}

INSTANTIATE_TEST_SUITE_P(E2e, EventTest,
                         ::testing::Combine(::testing::ValuesIn(kRules),
                                            ::testing::Range<size_t>(0, std::size(kActions))),
                         Name);

// Calling numbers far longer than the client's read buffer and the console's
// stream buffer are written whole. The second is the shorter, so nothing of
// the first may be left in it.
TEST(LongEvents, CallingNumbersWrittenWhole) {
  const std::string first(size_t{3} << 20, '7');
  const std::string second = "+49 " + std::string((size_t{1} << 20) + 1, '5');
  const std::string called(size_t{2} << 20, '6');
  const auto block = [&](const std::string& msisdn, int type) {
    return sim::EventBlock({.msisdn = msisdn,
                            .called = called,
                            .id = "1",
                            .type = std::to_string(type),
                            .jobid = "4",
                            .tone = "35",
                            .reason = "2"});
  };
  CheckRoad({.name = "LongCallingNumbers",
             .args = {"-a", "call", "-n", "123"},
             .server =
                 [&](Peer& p) {
                   Answered(p);
                   p.expectLine("listen 7").send(block(first, 5));
                   p.expectLine("listen 7").send(block(second, 1));
                 },
             .out = Parsed("call", "123") + kConnecting + "INFO - Event: CONNECTED msisdn=" +
                    first + "\nINFO - Event: HANGUP reason=2 msisdn=" + second + "\n" + Ended(),
             .err = "ERROR - call\n"});
}

}  // namespace
}  // namespace tandrel::e2e
