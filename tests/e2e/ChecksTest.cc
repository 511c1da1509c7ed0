// The checks of the action's material before any connection: the file for
// "play" and "fax", the touch-tone digits, the text to speak. A check that
// passes lets the run go on to a call that the server does not answer; one
// that fails ends the run before anything connects.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/Console.h"
#include "tests/support/Road.h"

namespace tandrel::e2e {
namespace {

// The run's last line when the server never answers. Its number is the -n value that every Passing
// case gives. None of these cases passes -t, so the seconds are the ones the run uses when no
// timeout is given.
const std::string kNoAnswer = "INFO - Couldn't connect to 123 within 60 sec!\n";

// `valid` is the file check's line, "" for actions without a file.
Road Passing(std::string name, std::vector<std::string> args, std::vector<Entry> files,
             const std::string& action, const std::string& valid) {
  // Builds a case that the checks let through. The expected output is the parsed lines, then
  // `valid` (empty for dtmf, speak and call), then the connecting line and kNoAnswer. The server
  // script is Unanswered and the status is left to Road's own default, so a passing case differs
  // from a failing one by reaching the connecting line.
  return {.name = std::move(name),
          .args = std::move(args),
          .files = std::move(files),
          .server = Unanswered,
          .out = Parsed(action, "123") + valid + kConnecting + kNoAnswer};
}

Road Failing(std::string name, std::vector<std::string> args, std::vector<Entry> files,
             const std::string& action, std::string error) {
  // No server script is set and the expected output stops at the parsed lines, so the error on
  // stderr must come before any connecting line. Every case built here expects status 255.
  return {.name = std::move(name),
          .args = std::move(args),
          .files = std::move(files),
          .out = Parsed(action, "123"),
          .err = std::move(error),
          .status = 255};
}

// A regular file holding four bytes. The cases that need a directory, a fifo or an unreadable file
// build their Entry directly instead.
Entry File(const std::string& name) { return {.name = name, .bytes = "data"}; }

// Parameterised over Road, so the whole table shares one test body.
class CheckTest : public ::testing::TestWithParam<Road> {};

// Each Road in kChecks becomes one instance of this test.
TEST_P(CheckTest, DecidesBeforeConnecting) { CheckRoad(GetParam()); }

// The extension is matched without regard to case, while the action is echoed as typed, as in
// Valid("ps", "Fax"). Errors name only the final path component: "{dir}/out/letter.doc" shows as
// letter.doc and "letter.ps/" as letter.ps. With no -f the name is empty, leaving two spaces. A
// line break fails only in that final component. "call" ignores both -f and the free argument. The
// last case shows a bad -s address reported before the missing file is looked at.
const Road kChecks[] = {
    Passing("FaxTypedInCapitals", {"-a", "FAX", "-n", "123", "-f", "letter.ps"},
            {File("letter.ps")}, "FAX", Valid("ps", "FAX")),
    Passing("FaxTypedMixedCase", {"-a", "Fax", "-n", "123", "-f", "letter.ps"}, {File("letter.ps")},
            "Fax", Valid("ps", "Fax")),
    Passing("FaxHtmlInCapitals", {"-a", "fax", "-n", "123", "-f", "page.HTML"}, {File("page.HTML")},
            "fax", Valid("HTML", "fax")),
    Passing("FaxSff", {"-a", "fax", "-n", "123", "-f", "scan.sff"}, {File("scan.sff")}, "fax",
            Valid("sff", "fax")),
    Passing("FaxByAbsolutePath", {"-a", "fax", "-n", "123", "-f", "{dir}/out/letter.ps"},
            {File("out/letter.ps")}, "fax", Valid("ps", "fax")),
    Passing("PlayExtensionInCapitals", {"-a", "play", "-n", "123", "-f", "Greeting.WAV"},
            {File("Greeting.WAV")}, "play", Valid("WAV", "play")),
    Passing("PlayLa", {"-a", "play", "-n", "123", "-f", "sub/tone.la"}, {File("sub/tone.la")},
            "play", Valid("la", "play")),
    Passing("PlayNameThatIsOnlyExtension", {"-a", "play", "-n", "123", "-f", ".wav"},
            {File(".wav")}, "play", Valid("wav", "play")),
    // Only the final name travels in a command line.
    Passing("PlayLineBreakInDirectoryOnly", {"-a", "play", "-n", "123", "-f", "a\nb/ok.wav"},
            {File("a\nb/ok.wav")}, "play", Valid("wav", "play")),
    Passing("DtmfAllKinds", {"-a", "dtmf", "-n", "123", "0123456789*#"}, {}, "dtmf", ""),
    Passing("SpeakBlank", {"-a", "speak", "-n", "123", " "}, {}, "speak", ""),
    Passing("CallIgnoresFileAndFreeArgument",
            {"-a", "call", "-n", "123", "-f", "missing.wav", "12A\nx"}, {}, "call", ""),

    Failing("PlayWrongExtension", {"-a", "play", "-n", "123", "-f", "song.wav.gz"},
            {File("song.wav.gz")}, "play", "ERROR - invalid file song.wav.gz to play\n"),
    Failing("PlayEmptyExtension", {"-a", "play", "-n", "123", "-f", "tone."}, {File("tone.")},
            "play", "ERROR - invalid file tone. to play\n"),
    Failing("PlayNoExtension", {"-a", "play", "-n", "123", "-f", "wav"}, {File("wav")}, "play",
            "ERROR - invalid file wav to play\n"),
    Failing("PlayDocument", {"-a", "play", "-n", "123", "-f", "letter.ps"}, {File("letter.ps")},
            "play", "ERROR - invalid file letter.ps to play\n"),
    Failing("FaxSoundFile", {"-a", "fax", "-n", "123", "-f", "song.wav"}, {File("song.wav")}, "fax",
            "ERROR - invalid file song.wav to fax\n"),
    Failing("PlayDirectory", {"-a", "play", "-n", "123", "-f", "tones.wav"},
            {{.name = "tones.wav", .kind = Entry::Kind::kDirectory}}, "play",
            "ERROR - invalid file tones.wav to play\n"),
    Failing("PlayFifo", {"-a", "play", "-n", "123", "-f", "tones.wav"},
            {{.name = "tones.wav", .kind = Entry::Kind::kFifo}}, "play",
            "ERROR - invalid file tones.wav to play\n"),
    Failing("PlayMissingFile", {"-a", "play", "-n", "123", "-f", "missing.wav"}, {}, "play",
            "ERROR - invalid file missing.wav to play\n"),
    Failing("FaxPathShowsFinalNameOnly", {"-a", "fax", "-n", "123", "-f", "{dir}/out/letter.doc"},
            {File("out/letter.doc")}, "fax", "ERROR - invalid file letter.doc to fax\n"),
    Failing("FaxTrailingSeparator", {"-a", "fax", "-n", "123", "-f", "letter.ps/"},
            {File("letter.ps")}, "fax", "ERROR - invalid file letter.ps to fax\n"),
    Failing("PlayWithoutFile", {"-a", "play", "-n", "123"}, {}, "play",
            "ERROR - invalid file  to play\n"),
    Failing("FaxWithoutFile", {"-a", "fax", "-n", "123"}, {}, "fax",
            "ERROR - invalid file  to fax\n"),
    Failing("PlayLineFeedInName", {"-a", "play", "-n", "123", "-f", "a\nb.wav"}, {File("a\nb.wav")},
            "play", "ERROR - invalid file a\nb.wav to play\n"),
    Failing("FaxCarriageReturnInName", {"-a", "fax", "-n", "123", "-f", "x\r.ps"}, {File("x\r.ps")},
            "fax", "ERROR - invalid file x\r.ps to fax\n"),
    Failing("DtmfMissing", {"-a", "dtmf", "-n", "123"}, {}, "dtmf",
            "ERROR - DTMF  has invalid format\n"),
    Failing("DtmfEmpty", {"-a", "dtmf", "-n", "123", ""}, {}, "dtmf",
            "ERROR - DTMF  has invalid format\n"),
    Failing("DtmfLetter", {"-a", "dtmf", "-n", "123", "12A"}, {}, "dtmf",
            "ERROR - DTMF 12A has invalid format\n"),
    Failing("DtmfBlank", {"-a", "dtmf", "-n", "123", "1 2"}, {}, "dtmf",
            "ERROR - DTMF 1 2 has invalid format\n"),
    Failing("DtmfLineFeed", {"-a", "dtmf", "-n", "123", "1\n2"}, {}, "dtmf",
            "ERROR - DTMF 1\n2 has invalid format\n"),
    Failing("DtmfOtherDigit", {"-a", "dtmf", "-n", "123", "1\xd9\xa3"}, {}, "dtmf",
            "ERROR - DTMF 1\xd9\xa3 has invalid format\n"),
    Failing("SpeakMissing", {"-a", "speak", "-n", "123"}, {}, "speak",
            "ERROR - You have to specify text to speak to callee\n"),
    Failing("SpeakEmpty", {"-a", "speak", "-n", "123", ""}, {}, "speak",
            "ERROR - You have to specify text to speak to callee\n"),
    Failing("SpeakLineFeed", {"-a", "speak", "-n", "123", "one\ntwo"}, {}, "speak",
            "ERROR - The text to speak must not hold a line break\n"),
    Failing("SpeakCarriageReturn", {"-a", "speak", "-n", "123", "one\r"}, {}, "speak",
            "ERROR - The text to speak must not hold a line break\n"),
    {.name = "ServerReportedBeforeFile",
     .args = {"-a", "play", "-n", "123", "-f", "missing.wav", "-s", "bad..host"},
     .out = "INFO - performing action play\nINFO - number2call: 123\nINFO - Calling 123\n",
     .err = "ERROR - ERROR - Invalid server address\n",
     .status = 255},
};

// The case name becomes the test name, so each name in kChecks must be unique and made only of
// letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(E2e, CheckTest, ::testing::ValuesIn(kChecks),
                         [](const auto& info) { return info.param.name; });

// Kept outside kChecks so that it can be skipped at run time by effective user id.
TEST(CheckTest, PlayUnreadableFile) {
  // Root may read every file, so the case cannot be made there.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  // An unreadable file gets the same error text as a missing file, a directory or a fifo, so the
  // message alone does not tell which test of the file failed.
  CheckRoad(Failing("PlayUnreadableFile", {"-a", "play", "-n", "123", "-f", "locked.wav"},
                    {{.name = "locked.wav", .bytes = "data", .kind = Entry::Kind::kUnreadable}},
                    "play", "ERROR - invalid file locked.wav to play\n"));
}

}  // namespace
}  // namespace tandrel::e2e
