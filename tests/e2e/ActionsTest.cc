// Each action's whole road on an answered call: the console lines, the bytes
// on the connection (an upload's body byte for byte) and the exit status,
// and the runs whose call the callee does not answer.
#include <gtest/gtest.h>

#include "tests/support/Console.h"
#include "tests/support/Road.h"
#include "tests/support/ScratchDir.h"

namespace tandrel::e2e {
namespace {

using std::string_literals::operator""s;

// Its 256 bytes are what the put line of PlayEveryByteValue announces.
const std::string kSong = AllByteValues();
// The s suffix keeps the embedded NUL and the "end" after it: 4 + 2 + 4 + 1 + 1 + 3 = 15 bytes,
// the size in the fax put lines.
const std::string kLetter = "%!PS\r\nline\n\0end"s;
// The console line for each Block(0) that answers a listen; PlayEveryByteValue answers two and so
// expects it twice.
const std::string kEvents = "INFO - Event: TIMEOUT msisdn=0301234\n";

// A call that the callee answers and a DONE ends, placed with `callLine`;
// `before` is the verbose output up to the connection.
Road Called(std::string name, std::vector<std::string> args, std::string callLine,
            std::string before, const std::string& number = "123") {
  // Every run built here has the same server script and expects "ERROR - call" on stderr with the
  // default exit status; only the arguments, the call line and the console text up to the
  // connection differ.
  return {.name = std::move(name),
          .args = std::move(args),
          .server =
              [callLine](Peer& p) {
                // "ok=0" counts as answered, whereas the Unanswered roads show that "ok=1" and
                // "ok=-1" end the run with "Couldn't connect".
                p.greet().expectLine(callLine).send("ok=0\n");
                DoneAndHangUp(p);
              },
          .out = before + kDoneEvent + Ended(number),
          .err = "ERROR - call\n"};
}

// The run of "dtmf" that sends `digits`.
Road Beeping(std::string name, std::vector<std::string> args, const std::string& digits) {
  // Runs of dtmf that go through the answered call, expecting "ERROR - DTMF" on stderr.
  return {.name = std::move(name),
          .args = std::move(args),
          .server =
              [digits](Peer& p) {
                Answered(p);
                // The beep line carries the digits unchanged, e.g. "beep 12*#", and only the first
                // free argument: "12", not "34", in DtmfFirstOfFreeArguments.
                p.expectLine("beep " + digits).send("ok\n");
                DoneAndHangUp(p);
              },
          .out = Parsed("dtmf", "123") + kConnecting + "INFO - sending " + digits + "\n" +
                 kDoneEvent + Ended(),
          .err = "ERROR - DTMF\n"};
}

// The run of "speak" that reads out `text`.
Road Speaking(std::string name, std::vector<std::string> args, const std::string& text) {
  // Unlike the others it sets no err, so the expected stderr is the Road's default.
  return {.name = std::move(name),
          .args = std::move(args),
          .server =
              [text](Peer& p) {
                Answered(p);
                // The text goes between quotes as given, with inner quotes not escaped: say "hi"
                // gives speak "say "hi"".
                p.expectLine("speak \"" + text + "\"").send("ok=5\n");
                DoneAndHangUp(p);
              },
          .out = Spoken(text) + kDoneEvent + Ended()};
}

class ActionTest : public ::testing::TestWithParam<Road> {};

// CheckRoad runs the client with the Road's arguments and files against its server script and
// checks the expected output and status.
TEST_P(ActionTest, TravelsItsRoad) { CheckRoad(GetParam()); }

// Each entry's name becomes its test name through the generator below, so names must be unique.
const Road kRoads[] = {
    Called("Call", {"-a", "call", "-n", "123"}, "call 123 60", Parsed("call", "123") + kConnecting),
    Called("CallRepeatedActionIsFreeArgument", {"-a", "call", "-n", "123", "-a", "play"},
           "call 123 60", Parsed("call", "123") + kConnecting),
    Called("CallNumberAsTyped", {"-a", "call", "-n", "+49 30 123"}, "call +49 30 123 60",
           Parsed("call", "+49 30 123") + kConnecting, "+49 30 123"),
    Called("CallTimeLimitZero", {"-a", "call", "-n", "123", "-t", "0"}, "call 123 0",
           Info({.action = "call",
                 .number = "123",
                 .portLines = "",
                 .port = "{port}",
                 .timeoutLines = "",
                 .timeout = "0"}) +
               kConnecting),
    Called(
        "CallEmptyServerIsLoopback", {"-a", "call", "-n", "123", "-s", ""}, "call 123 60",
        Info({.action = "call", .number = "123", .portLines = "", .port = "{port}", .server = ""}) +
            kConnecting),
    Called("CallServerByName", {"-a", "call", "-n", "123", "-s", "localhost"}, "call 123 60",
           Info({.action = "call",
                 .number = "123",
                 .portLines = "",
                 .port = "{port}",
                 .server = "localhost"}) +
               "INFO - Connecting to localhost (127.0.0.1) + Port: {port}\n"),
    Beeping("Dtmf", {"-a", "dtmf", "-n", "123", "12*#"}, "12*#"),
    Beeping("DtmfFirstOfFreeArguments", {"-a", "dtmf", "12", "-n", "123", "34"}, "12"),
    Beeping("DtmfRepeatedActionGivesDigits", {"-a", "dtmf", "-n", "123", "-a", "5"}, "5"),
    Speaking("Speak", {"-a", "speak", "-n", "123", "Hello there, callee"}, "Hello there, callee"),
    Speaking("SpeakTextWithQuotes", {"-a", "speak", "-n", "123", "say \"hi\""}, "say \"hi\""),
    Speaking("SpeakTextAfterDoubleDash", {"-a", "speak", "-n", "123", "--", "-5 degrees"},
             "-5 degrees"),
    Speaking("SpeakBlank", {"-a", "speak", "-n", "123", " "}, " "),
    // The job that play starts (3) is not the one that DONE reports (4):
    // any DONE ends the call.
    {.name = "PlayEveryByteValue",
     .args = {"-a", "play", "-n", "123", "-f", "song.wav"},
     .files = {{.name = "song.wav", .bytes = kSong}},
     .server =
         [](Peer& p) {
           // Sequence: upload, play, delete, two listens answered with empty event blocks, then
           // the DONE that ends the call.
           Answered(p);
           p.expectLine("put song.wav 256").expectBytes(kSong).send("ok\n");
           // Job 3 here differs from the job that DONE reports, and the call still ends.
           p.expectLine("play song.wav").send("ok=3\n");
           p.expectLine("del song.wav").send("ok\n");
           // Each Block(0) answer yields one kEvents line, and the client listens again after it.
           p.expectLine("listen 7").send(Block(0)).expectLine("listen 7").send(Block(0));
           DoneAndHangUp(p);
         },
     .out = Played("song.wav") + kEvents + kEvents + kDoneEvent + Ended()},
    {.name = "PlayEmptyFile",
     .args = {"-a", "play", "-n", "123", "-f", "Greeting.WAV"},
     .files = {{.name = "Greeting.WAV"}},
     .server =
         [](Peer& p) {
           Answered(p);
           // An empty file is announced with size 0 and no expectBytes follows, so nothing may
           // come between the put line and the play line.
           p.expectLine("put Greeting.WAV 0").send("ok\n");
           p.expectLine("play Greeting.WAV").send("ok=3\n");
           p.expectLine("del Greeting.WAV").send("ok\n");
           DoneAndHangUp(p);
         },
     .out = Played("Greeting.WAV") + kDoneEvent + Ended()},
    {.name = "FaxToNumberAsTyped",
     .args = {"-a", "fax", "-n", "+49 30 1234", "-f", "letter.ps"},
     .files = {{.name = "letter.ps", .bytes = kLetter}},
     .server =
         [](Peer& p) {
           // The number goes to the call and fax lines exactly as typed, spaces included.
           Answered(p, "+49 30 1234");
           p.expectLine("put letter.ps 15").expectBytes(kLetter).send("ok\n");
           // The fax line names the number and then the remote file name.
           p.expectLine("fax +49 30 1234 letter.ps").send("ok=1\n");
           p.expectLine("del letter.ps").send("ok\n");
           DoneAndHangUp(p);
         },
     .out = Parsed("fax", "+49 30 1234") + Valid("ps", "fax") + kConnecting +
            "INFO - faxing file letter.ps\n" + Uploading("{dir}/letter.ps", "letter.ps") +
            "INFO - File transfered\nINFO - faxing fileletter.ps to number +49 30 1234\n"
            "INFO - file faxed\n" +
            kDoneEvent + Ended("+49 30 1234")},
    {.name = "FaxNotDoneStillDeletes",
     .args = {"-a", "FAX", "-n", "123", "-f", "{dir}/out/letter.ps"},
     .files = {{.name = "out/letter.ps", .bytes = kLetter}},
     .server =
         [](Peer& p) {
           // The local path lies under {dir}/out, but the put, fax and del lines use only the base
           // name letter.ps; the uppercase action FAX is accepted.
           Answered(p);
           p.expectLine("put letter.ps 15").expectBytes(kLetter).send("ok\n");
           // A fax answered with ok=0 is still followed by the del of the uploaded file.
           p.expectLine("fax 123 letter.ps").send("ok=0\n");
           p.expectLine("del letter.ps").send("ok\n");
           DoneAndHangUp(p);
         },
     .out = Parsed("FAX", "123") + Valid("ps", "FAX") + kConnecting +
            "INFO - faxing file letter.ps\n" + Uploading("{dir}/out/letter.ps", "letter.ps") +
            "INFO - File transfered\nINFO - faxing fileletter.ps to number 123\n"
            "INFO - file faxed\n" +
            kDoneEvent + Ended()},
    {.name = "UploadRefused",
     .args = {"-a", "play", "-n", "123", "-f", "song.wav"},
     .files = {{.name = "song.wav", .bytes = kSong}},
     .server =
         [](Peer& p) {
           Answered(p);
           // After a refused upload the script expects neither play nor del nor hangup, and the
           // expected status is 255.
           p.expectLine("put song.wav 256").expectBytes(kSong).send("error: disk full\n");
         },
     .out = Playing("song.wav"),
     .err = "ERROR - Transfer of File song.wav failed\n",
     .status = 255},
    {.name = "UploadUnanswered",
     .args = {"-a", "fax", "-n", "123", "-f", "letter.ps"},
     .files = {{.name = "letter.ps", .bytes = kLetter}},
     .server =
         [](Peer& p) {
           Answered(p);
           // Closing after the body without an answer must come to the IOException message and
           // status 255.
           p.expectLine("put letter.ps 15").expectBytes(kLetter).close();
         },
     .out = Parsed("fax", "123") + Valid("ps", "fax") + kConnecting +
            "INFO - faxing file letter.ps\n" + Uploading("{dir}/letter.ps", "letter.ps"),
     .err = "ERROR - IOException occured while transfering file letter.ps\n",
     .status = 255},
    // 2^31 bytes cannot be announced; a sparse file costs no disk.
    {.name = "UploadTooLargeToAnnounce",
     .args = {"-a", "play", "-n", "123", "-f", "big.wav"},
     .files = {{.name = "big.wav", .size = off_t{1} << 31, .kind = Entry::Kind::kSparse}},
     .server = [](Peer& p) { Answered(p); },
     .out = Playing("big.wav"),
     .err = "ERROR - IOException occured while transfering file big.wav\n",
     .status = 255},
    {.name = "Unanswered",
     .args = {"-a", "play", "-n", "123", "-f", "song.wav"},
     .files = {{.name = "song.wav", .bytes = kSong}},
     .server = [](Peer& p) { p.greet().expectLine("call 123 60").send("ok=1\n"); },
     .out = Parsed("play", "123") + Valid("wav", "play") + kConnecting +
            "INFO - Couldn't connect to 123 within 60 sec!\n"},
    {.name = "UnansweredMinusOne",
     .args = {"-a", "dtmf", "-n", "123", "-t", "30", "5"},
     .server = [](Peer& p) { p.greet().expectLine("call 123 30").send("ok=-1\n"); },
     .out = Info({.number = "123",
                  .portLines = "",
                  .port = "{port}",
                  .timeoutLines = "",
                  .timeout = "30"}) +
            kConnecting + "INFO - Couldn't connect to 123 within 30 sec!\n"},
};

// Names each instantiated test after its Road's name, which must be a valid test name.
INSTANTIATE_TEST_SUITE_P(E2e, ActionTest, ::testing::ValuesIn(kRoads),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tandrel::e2e
