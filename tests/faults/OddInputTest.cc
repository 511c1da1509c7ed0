// Input of odd shape, from either side. On the command line: the longest
// argument that the system lets a program have, bytes that are no text in
// the locale's character set, empty values and repeated options. From the
// server: lines of 64 MiB, NUL bytes, a greeting that takes long to end.
// Each run ends as the front end defines, never by a signal, and the
// client's memory stays within a bound set by what it was sent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sim/EventBlock.h"
#include "tests/support/Console.h"
#include "tests/support/HangGuard.h"
#include "tests/support/Road.h"
#include "tests/support/Run.h"

namespace tandrel::e2e {
namespace {

using std::string_literals::operator""s;

// The kernel takes no single argument of more than 128 KiB with its NUL.
constexpr size_t kLongest = 128 * 1024 - 1;

std::string Long(char c, size_t size = kLongest) { return std::string(size, c); }

const std::string kInvalidServer = "ERROR - ERROR - Invalid server address\n";

const std::string kRefused =
    Handled("IOException", "connect to {host} port {port}: Connection refused");

// Option parsing's lines for "-a call -n 1" on the test's port, with the
// given lines for the time limit.
std::string Parsing(const std::string& timeoutLines) {
  return Info({.action = "call",
               .number = "1",
               .portLines = "",
               .port = "{port}",
               .timeoutLines = timeoutLines});
}

class OddCommandLineTest : public ::testing::TestWithParam<CommandLine> {};

TEST_P(OddCommandLineTest, EndsAsDefined) { CheckCommandLine(GetParam()); }

const CommandLine kOddCommandLines[] = {
    {.name = "LongNumber",
     .args = {"-a", "call", "-n", Long('1'), "-s", "bad..host"},
     .err = kInvalidServer,
     .status = 255},
    {.name = "LongNumberOfWrongForm",
     .args = {"-a", "call", "-n", Long('x')},
     .err = "ERROR - number " + Long('x') +
            " has wrong format\ntry something like [+] 49 111 12341 4231\n",
     .status = 255},
    {.name = "LongDigits",
     .args = {"-a", "dtmf", "-n", "1", Long('1', kLongest - 1) + "A"},
     .err = "ERROR - DTMF " + Long('1', kLongest - 1) + "A has invalid format\n",
     .status = 255},
    {.name = "LongPort",
     .args = {"-v", "-a", "call", "-n", "1", "-p", Long('1'), "-s", "bad..host"},
     .out = "INFO - performing action call\nINFO - number2call: 1\nINFO - Calling 1\n"
            "INFO - WARNING - Invalid server port: " +
            Long('1') + "\n" + kPortFallback,
     .err = kInvalidServer,
     .status = 255},
    {.name = "LongAction",
     .args = {"-a", Long('a'), "-n", "1"},
     .out = kUsage,
     .err = "ERROR - action \"" + Long('a') + "\" not valid\n",
     .status = 255},
    {.name = "LongFile",
     .args = {"-a", "play", "-n", "1", "-f", Long('f', kLongest - 4) + ".wav"},
     .err = "ERROR - invalid file " + Long('f', kLongest - 4) + ".wav to play\n",
     .status = 255},
    {.name = "LongServer",
     .args = {"-a", "call", "-n", "1", "-s", Long('s')},
     .err = kInvalidServer,
     .status = 255},
    {.name = "ActionNotText",
     .args = {"-a", "\xff\xfe", "-n", "1"},
     .out = kUsage,
     .err = "ERROR - action \"\xff\xfe\" not valid\n",
     .status = 255},
    {.name = "NumberNotText",
     .args = {"-a", "call", "-n", "1\xc3("},
     .err = "ERROR - number 1\xc3( has wrong format\ntry something like [+] 49 111 12341 4231\n",
     .status = 255},
    {.name = "DigitsNotText",
     .args = {"-a", "dtmf", "-n", "1", "1\xff"},
     .err = "ERROR - DTMF 1\xff has invalid format\n",
     .status = 255},
    {.name = "EmptyAction",
     .args = {"-a", "", "-n", "1"},
     .out = kUsage,
     .err = "ERROR - action \"\" not valid\n",
     .status = 255},
    {.name = "EmptyNumber",
     .args = {"-a", "call", "-n", ""},
     .err = "ERROR - number  has wrong format\ntry something like [+] 49 111 12341 4231\n",
     .status = 255},
    {.name = "EmptyFile",
     .args = {"-a", "fax", "-n", "1", "-f", ""},
     .err = "ERROR - invalid file  to fax\n",
     .status = 255},
    {.name = "EmptyPort",
     .args = {"-v", "-a", "call", "-n", "1", "-p", "", "-s", "bad..host"},
     .out = "INFO - performing action call\nINFO - number2call: 1\nINFO - Calling 1\n"
            "INFO - WARNING - Wrong format of server port: \n" +
            kPortFallback,
     .err = kInvalidServer,
     .status = 255},
    {.name = "EveryOptionTwiceWithHelp",
     .args = {"-h", "-h",        "-v", "-v", "-a", "x", "-a", "y", "-n", "x",
              "-n", "y",         "-f", "",   "-f", "",  "-p", "x", "-p", "y",
              "-s", "bad..host", "-s", "x",  "-t", "x", "-t", "y"},
     .out = kUsage},
};

INSTANTIATE_TEST_SUITE_P(Faults, OddCommandLineTest, ::testing::ValuesIn(kOddCommandLines),
                         [](const auto& info) { return info.param.name; });

class OddRoadTest : public ::testing::TestWithParam<Road> {};

TEST_P(OddRoadTest, EndsAsDefined) { CheckRoad(GetParam()); }

const std::string kSpoken = Long('x');
std::vector<std::string> ManyArguments() {
  std::vector<std::string> args = {"-a", "dtmf", "-n", "123", "12#"};
  // Only the first free argument counts; the rest make a mebibyte together.
  for (int i = 0; i < 8; ++i) args.push_back(Long('9'));
  return args;
}

const Road kOddRoads[] = {
    {.name = "LongText",
     .args = {"-a", "speak", "-n", "123", kSpoken},
     .server =
         [](Peer& p) {
           Answered(p);
           p.expectLine("speak \"" + kSpoken + "\"").send("ok=1\n");
           p.expectLine("listen 7").send(Block(1));
         },
     .out = Spoken(kSpoken) + kHangupEvent + Ended()},
    {.name = "MebibyteOfArguments",
     .args = ManyArguments(),
     .server =
         [](Peer& p) {
           Answered(p);
           p.expectLine("beep 12#").send("ok\n");
           DoneAndHangUp(p);
         },
     .out = Parsed("dtmf", "123") + kConnecting + "INFO - sending 12#\n" + kDoneEvent + Ended(),
     .err = "ERROR - DTMF\n"},
    {.name = "TextNotText",
     .args = {"-a", "speak", "-n", "123", "\xff\xfe h\xe9"},
     .server =
         [](Peer& p) {
           Answered(p);
           p.expectLine("speak \"\xff\xfe h\xe9\"").send("ok=1\n");
           p.expectLine("listen 7").send(Block(1));
         },
     .out = Spoken("\xff\xfe h\xe9") + kHangupEvent + Ended()},
    {.name = "FileNameNotText",
     .args = {"-a", "play", "-n", "123", "-f", "\xff.wav"},
     .files = {{.name = "\xff.wav", .bytes = "abc"}},
     .server =
         [](Peer& p) {
           Answered(p);
           p.expectLine("put \xff.wav 3").expectBytes("abc").send("ok\n");
           p.expectLine("play \xff.wav").send("ok=1\n").expectLine("del \xff.wav").send("ok\n");
           DoneAndHangUp(p);
         },
     .out = Played("\xff.wav") + kDoneEvent + Ended()},
    {.name = "EmptyTimeout",
     .args = {"-a", "call", "-n", "1", "-t", ""},
     .refused = true,
     .out = Parsing("INFO - WARNING - Wrong format of call timeout: \n" + kTimeoutFallback) +
            kConnecting,
     .err = kRefused,
     .status = 255},
    {.name = "LongTimeout",
     .args = {"-a", "call", "-n", "1", "-t", Long('1')},
     .refused = true,
     .out = Parsing("INFO - WARNING - Wrong format of call timeout: " + Long('1') + "\n" +
                    kTimeoutFallback) +
            kConnecting,
     .err = kRefused,
     .status = 255},
    // A repeated option keeps its first value; the repetition's value is a
    // free argument, which "call" does not look at.
    {.name = "EveryOptionTwice",
     .args = {"-p", "1",         "-a", "call",  "-a", "dtmf",  "-n", "123",
              "-n", "456",       "-f", "a.wav", "-f", "b.wav", "-s", "127.0.0.1",
              "-s", "bad..host", "-t", "60",    "-t", "5"},
     .server =
         [](Peer& p) {
           Answered(p);
           DoneAndHangUp(p);
         },
     .out = Info({.action = "call",
                  .number = "123",
                  .portLines = "",
                  .port = "{port}",
                  .server = "127.0.0.1",
                  .timeoutLines = ""}) +
            kConnecting + kDoneEvent + Ended(),
     .err = "ERROR - call\n"},
};

INSTANTIATE_TEST_SUITE_P(Faults, OddRoadTest, ::testing::ValuesIn(kOddRoads),
                         [](const auto& info) { return info.param.name; });

// Server input of odd shape, in verbose mode, with the client's address
// space limited to a bound set by the longest line that it is sent.
struct OddServer {
  std::string name;
  std::function<void(Peer&)> server;
  size_t longest;   // the longest line that the server sends
  std::string out;  // in verbose mode; "{huge C}" stands for kHuge bytes C
  std::string err;  // likewise; traces as kTrace
  int status = 0;
};

void PrintTo(const OddServer& odd, std::ostream* os) { *os << odd.name; }

constexpr size_t kHuge = size_t{64} << 20;

// The tables hold no huge text, so that the test program does not make
// them for each of its tests.
std::string Expand(std::string text) {
  for (size_t at; (at = text.find("{huge ")) != std::string::npos;) {
    text.replace(at, 8, Long(text[at + 6], kHuge));
  }
  return text;
}
const std::string kCalled = Parsed("call", "123") + kConnecting;

std::string Event(const std::string& msisdn) {
  return sim::EventBlock({.msisdn = msisdn,
                          .called = "123",
                          .id = "1",
                          .type = "1",
                          .jobid = "4",
                          .tone = "35",
                          .reason = "2"});
}

class OddServerTest : public ::testing::TestWithParam<OddServer> {};

// Pushing 64 MiB through a client under a sanitizer on a busy machine takes
// a while; only a client that waits for nothing must be stopped.
constexpr auto kLimit = guard::kLongRun;

TEST_P(OddServerTest, ClientKeepsToItsRoad) {
  const OddServer& odd = GetParam();
  Peer peer;
  odd.server(peer);
  peer.start();
  std::vector<std::string> args = {"-v", "-p", peer.port(), "-a", "call", "-n", "123"};
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Sanitizers reserve terabytes of address space; they watch memory themselves.
  const RunResult run =
      e2e::Run(args, {.program = TANDREL_CLIENT_BINARY, .directory = "", .limit = kLimit});
#else
  // What the client needs besides the lines, and room for the few copies
  // of the longest that reading, the failure's message and the console line
  // make (at most some 5 at the peak): a client that kept more, or kept growing, is
  // refused memory and fails its road.
  const size_t limitKiB = (64 << 10) + 8 * odd.longest / 1024;
  args.insert(args.begin(),
              {"-c", "ulimit -v " + std::to_string(limitKiB) + " && exec \"$0\" \"$@\"",
               TANDREL_CLIENT_BINARY});
  const RunResult run = e2e::Run(args, {.program = "/bin/sh", .directory = "", .limit = kLimit});
#endif
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, odd.status);
  // Compared by hand: a failure must not print 64 MiB.
  const std::string out = Expand(Fill(odd.out, peer.port(), ""));
  EXPECT_TRUE(run.out == out) << "stdout differs: " << run.out.size() << " bytes, " << out.size()
                              << " expected; begins " << run.out.substr(0, 200);
  const std::string err = StripTrace(run.err);
  const std::string expectedErr = Expand(odd.err);
  EXPECT_TRUE(err == expectedErr) << "stderr differs: " << err.size() << " bytes, "
                                  << expectedErr.size() << " expected; begins "
                                  << err.substr(0, 200);
  EXPECT_TRUE(peer.finish());
}

const OddServer kOddServers[] = {
    // Leading zeros are allowed: 64 MiB of them still make the number 0.
    {.name = "NumberAnswerOf64MiB",
     .server =
         [](Peer& p) {
           p.greet().expectLine("call 123 60").send("ok=" + Long('0', kHuge) + "\n");
           p.expectLine("listen 7").send(Block(1));
         },
     .longest = kHuge,
     .out = kCalled + kHangupEvent + Ended(),
     .err = "ERROR - call\n"},
    {.name = "EventTextOf64MiB",
     .server =
         [](Peer& p) {
           Answered(p);
           p.expectLine("listen 7").send(Event(Long('7', kHuge)));
         },
     .longest = kHuge,
     .out = kCalled + "INFO - Event: HANGUP reason=2 msisdn={huge 7}\n" + Ended(),
     .err = "ERROR - call\n"},
    {.name = "AnswerOfWrongFormOf64MiB",
     .server = [](Peer& p) { p.greet().expectLine("call 123 60").send(Long('x', kHuge) + "\n"); },
     .longest = kHuge,
     .out = kCalled,
     .err = Handled("IOException",
                    "while reading from socket: got, \"{huge x}\" but expected \"ok=*\""),
     .status = 255},
    // The greeting is read until its line ends, however long that takes.
    {.name = "GreetingThatTakesLongToEnd",
     .server =
         [](Peer& p) {
           p.send("open=").send(Long('0', kHuge / 2)).send(Long('0', kHuge / 2)).send("1\n");
           p.expectLine("call 123 60").send("ok=0\n");
           DoneAndHangUp(p);
         },
     .longest = kHuge,
     .out = kCalled + kDoneEvent + Ended(),
     .err = "ERROR - call\n"},
    {.name = "GreetingEndedByTheConnection",
     .server =
         [](Peer& p) { p.send("open=" + Long('0', kHuge)).close().expectLine("call 123 60"); },
     .longest = kHuge,
     .out = kCalled,
     .err = Handled("IOException", "Got NULL while reading from socket"),
     .status = 255},
    {.name = "NulInEventText",
     .server =
         [](Peer& p) {
           Answered(p);
           p.expectLine("listen 7").send(Event("03\0 1234"s));
         },
     .longest = 16,
     .out = kCalled + "INFO - Event: HANGUP reason=2 msisdn=03\0 1234\n"s + Ended(),
     .err = "ERROR - call\n"},
    {.name = "NulAfterNumber",
     .server = [](Peer& p) { p.greet().expectLine("call 123 60").send("ok=0\0\n"s); },
     .longest = 6,
     .out = kCalled,
     .err = "tandrel::NumberFormatException: For input string: \"0\0\"\n"s + kTrace,
     .status = 1},
    {.name = "NulBeforeAnswer",
     .server = [](Peer& p) { p.greet().expectLine("call 123 60").send("\0ok=0\n"s); },
     .longest = 6,
     .out = kCalled,
     .err = Handled("IOException",
                    "while reading from socket: got, \"\0ok=0\" but expected \"ok=*\""s),
     .status = 255},
    {.name = "NulAfterPlainAnswer",
     .server =
         [](Peer& p) {
           Answered(p);
           p.expectLine("listen 7").send(Block(3)).expectLine("hangup").send("ok\0\0\n"s);
         },
     .longest = 16,
     .out = kCalled + kDoneEvent + Ended(),
     .err = "ERROR - call\n"},
};

INSTANTIATE_TEST_SUITE_P(Faults, OddServerTest, ::testing::ValuesIn(kOddServers),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tandrel::e2e
