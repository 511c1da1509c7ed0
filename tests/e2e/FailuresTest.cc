// Failures on the road: the server refusing or failing the action (the run
// goes on, but does not end as a success), the run's handler taking a
// failure of the connection, the call, a listen or the hang-up (nothing more
// is sent), and a number in an answer that is not a decimal integer, which
// no handler takes (status 1).
#include <gtest/gtest.h>

#include "tests/support/Console.h"
#include "tests/support/Road.h"

namespace tandrel::e2e {
namespace {

// The expected output of the play runs up to their first event.
const std::string kPlayed = Played("a.wav");
// Three bytes, matching the length 3 that Uploaded expects in the put line.
const std::vector<Entry> kSoundFile = {{.name = "a.wav", .bytes = "abc"}};

// The answered call and the upload of a.wav.
void Uploaded(Peer& p) {
  Answered(p);
  // The put line carries the file's name and byte count, then the raw bytes follow. The server
  // must answer ok before play is sent.
  p.expectLine("put a.wav 3").expectBytes("abc").send("ok\n");
}

// What is reported when the server closes the connection and a read gets nothing.
const std::string kConnectionEnded =
    Description("IOException", "Got NULL while reading from socket");

// A run of "call" with the server's script `server`.
Road OnCall(std::string name, std::function<void(Peer&)> server, std::string out, std::string err,
            int status) {
  // Every case built here calls 123 and uploads no file, so only the server script and the
  // expected results vary.
  return {.name = std::move(name),
          .args = {"-a", "call", "-n", "123"},
          .server = std::move(server),
          .out = std::move(out),
          .err = std::move(err),
          .status = status};
}

class FailureTest : public ::testing::TestWithParam<Road> {};

TEST_P(FailureTest, EndsAsReported) { CheckRoad(GetParam()); }

// Each of these failures still leads to the end of the call, as the event and Ended lines in out
// show, but the status is 255.
const Road kActionFailures[] = {
    {.name = "PlayRefused",
     .args = {"-a", "play", "-n", "123", "-f", "a.wav"},
     .files = kSoundFile,
     .server =
         [](Peer& p) {
           Uploaded(p);
           // After a refused play the run sends no del: the next line the server expects is
           // listen.
           p.expectLine("play a.wav").send("error: no such file\n");
           p.expectLine("listen 7").send(Block(1));
         },
     .out = kPlayed + kHangupEvent + Ended(),
     .err = Description("CommandFailedException", "no such file"),
     .status = 255},
    {.name = "PlayAnswerOfWrongForm",
     .args = {"-a", "play", "-n", "123", "-f", "a.wav"},
     .files = kSoundFile,
     .server =
         [](Peer& p) {
           Uploaded(p);
           // play must be answered as ok=<n>. A bare ok is reported as an IOException, yet the run
           // still goes on to the done event.
           p.expectLine("play a.wav").send("ok\n");
           DoneAndHangUp(p);
         },
     .out = kPlayed + kDoneEvent + Ended(),
     .err =
         Description("IOException", "while reading from socket: got, \"ok\" but expected \"ok=*\""),
     .status = 255},
    {.name = "DeleteRefused",
     .args = {"-a", "play", "-n", "123", "-f", "a.wav"},
     .files = kSoundFile,
     .server =
         [](Peer& p) {
           Uploaded(p);
           p.expectLine("play a.wav").send("ok=3\n");
           // The play itself succeeded, yet a refused del alone turns the status to 255.
           p.expectLine("del a.wav").send("error: busy\n");
           DoneAndHangUp(p);
         },
     .out = kPlayed + kDoneEvent + Ended(),
     .err = Description("CommandFailedException", "busy"),
     .status = 255},
    {.name = "FaxRefused",
     .args = {"-a", "fax", "-n", "123", "-f", "a.ps"},
     .files = {{.name = "a.ps", .bytes = "abc"}},
     .server =
         [](Peer& p) {
           Answered(p);
           p.expectLine("put a.ps 3").expectBytes("abc").send("ok\n");
           // The refusal leaves out the "file faxed" line that the successful fax run in
           // EventsTest writes.
           p.expectLine("fax 123 a.ps").send("error: no fax line\n");
           DoneAndHangUp(p);
         },
     .out = Parsed("fax", "123") + Valid("ps", "fax") + kConnecting + "INFO - faxing file a.ps\n" +
            Uploading("{dir}/a.ps", "a.ps") +
            "INFO - File transfered\nINFO - faxing filea.ps to number 123\n" + kDoneEvent + Ended(),
     .err = Description("CommandFailedException", "no fax line"),
     .status = 255},
    {.name = "BeepRefused",
     .args = {"-a", "dtmf", "-n", "123", "5"},
     .server =
         [](Peer& p) {
           Answered(p);
           // "ERROR - DTMF" is written on stderr for dtmf runs even when the beep succeeds, as in
           // EventsTest, so only the exception's description comes from the refusal.
           p.expectLine("beep 5").send("error: no tones\n");
           DoneAndHangUp(p);
         },
     .out = Parsed("dtmf", "123") + kConnecting + "INFO - sending 5\n" + kDoneEvent + Ended(),
     .err = "ERROR - DTMF\n" + Description("CommandFailedException", "no tones"),
     .status = 255},
    {.name = "SpeakRefused",
     .args = {"-a", "speak", "-n", "123", "hi"},
     .server =
         [](Peer& p) {
           Answered(p);
           // As with play, a refused speak goes straight on to listen.
           p.expectLine("speak \"hi\"").send("error: mute\n");
           p.expectLine("listen 7").send(Block(1));
         },
     .out = Spoken("hi") + kHangupEvent + Ended(),
     .err = Description("CommandFailedException", "mute"),
     .status = 255},
    // The action reports the end of the connection and returns; the first
    // listen then meets it again.
    {.name = "ConnectionEndsDuringBeep",
     .args = {"-a", "dtmf", "-n", "123", "5"},
     .server =
         [](Peer& p) {
           Answered(p);
           p.expectLine("beep 5").close().expectLine("listen 7");
         },
     .out = Parsed("dtmf", "123") + kConnecting + "INFO - sending 5\n",
     .err =
         "ERROR - DTMF\n" + kConnectionEnded + "ERROR - IOException occured\n" + kConnectionEnded,
     .status = 255},
};

// The prefix keeps these names apart from those of the other two instantiations of the same
// fixture.
INSTANTIATE_TEST_SUITE_P(Action, FailureTest, ::testing::ValuesIn(kActionFailures),
                         [](const auto& info) { return info.param.name; });

// The output of a call run that stops before any event is written.
const std::string kCalled = Parsed("call", "123") + kConnecting;

// A handled failure ends the run with no event and no Ended line in out. The handler's report is
// on stderr and the status is 255.
const Road kHandledFailures[] = {
    {.name = "ConnectionRefused",
     .args = {"-a", "call", "-n", "123"},
     .refused = true,
     .out = kCalled,
     .err = Handled("IOException", "connect to {host} port {port}: Connection refused"),
     .status = 255},
    OnCall(
        "GreetingRefused", [](Peer& p) { p.send("error: all lines busy\n"); }, kCalled,
        Handled("NoLineFreeException", "all lines busy"), 255),
    OnCall(
        "ConnectionEndsBeforeGreeting", [](Peer& p) { p.close(); }, kCalled,
        Handled("IOException", "Got NULL while reading from socket"), 255),
    OnCall(
        "CallRefused",
        [](Peer& p) { p.greet().expectLine("call 123 60").send("error: no such number\n"); },
        kCalled, Handled("CommandFailedException", "no such number"), 255),
    OnCall(
        "ConnectionEndsDuringListen",
        [](Peer& p) {
          Answered(p);
          p.expectLine("listen 7").close();
        },
        kCalled, "ERROR - call\n" + Handled("IOException", "Got NULL while reading from socket"),
        255),
    OnCall(
        "ListenRefused",
        [](Peer& p) {
          Answered(p);
          p.expectLine("listen 7").send("error: not connected\n");
        },
        kCalled, "ERROR - call\n" + Handled("CommandFailedException", "not connected"), 255),
    OnCall(
        "ErrorInsideEventBlock",
        [](Peer& p) {
          Answered(p);
          // An error line after some fields of an event block is taken as the listen's failure,
          // and no event line is written.
          p.expectLine("listen 7").send("msisdn=1\ncalled_msisdn=2\nid=3\nerror: lost\n");
        },
        kCalled, "ERROR - call\n" + Handled("CommandFailedException", "lost"), 255),
    OnCall(
        "HangupRefused",
        [](Peer& p) {
          Answered(p);
          // Type 3 is the DONE event, which leads to hangup, so the refused hangup comes after the
          // done event is written.
          p.expectLine("listen 7").send(Block(3)).expectLine("hangup").send("error: gone\n");
        },
        kCalled + kDoneEvent, "ERROR - call\n" + Handled("CommandFailedException", "gone"), 255),
};

INSTANTIATE_TEST_SUITE_P(Handled, FailureTest, ::testing::ValuesIn(kHandledFailures),
                         [](const auto& info) { return info.param.name; });

std::string NotDecimal(const std::string& text) {
  // The answer's text after the "=" sign is quoted as it came. For example, NotDecimal("3x") holds
  // For input string: "3x".
  return Description("NumberFormatException", "For input string: \"" + text + "\"");
}

// No handler takes these, so the run ends with status 1 and the output stops where the number was
// read.
const Road kUntakenFailures[] = {
    OnCall(
        "GreetingNumber", [](Peer& p) { p.send("open=abc\n"); }, kCalled, NotDecimal("abc"), 1),
    OnCall(
        "CallAnswerNumber", [](Peer& p) { p.greet().expectLine("call 123 60").send("ok=yes\n"); },
        kCalled, NotDecimal("yes"), 1),
    {.name = "PlayAnswerNumber",
     .args = {"-a", "play", "-n", "123", "-f", "a.wav"},
     .files = kSoundFile,
     .server =
         [](Peer& p) {
           Uploaded(p);
           // A leading digit is not enough: "3x" is rejected whole.
           p.expectLine("play a.wav").send("ok=3x\n");
         },
     .out = kPlayed,
     .err = NotDecimal("3x"),
     .status = 1},
    OnCall(
        "EventType",
        [](Peer& p) {
          Answered(p);
          // An event type that is not a number, in a block otherwise as Block makes it.
          p.expectLine("listen 7").send(Block("x"));
        },
        kCalled, "ERROR - call\n" + NotDecimal("x"), 1),
};

INSTANTIATE_TEST_SUITE_P(NotDecimal, FailureTest, ::testing::ValuesIn(kUntakenFailures),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tandrel::e2e
