// The process around the run, as a shell sets it up: standard streams that
// were closed before the start must lose their lines and nothing more (the
// connection must never take their place), a working directory that has no
// name any more fails an upload, and a failure that is none of the program's
// own kinds must still end the run with its description and the trace of the
// place where it was raised.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/Console.h"
#include "tests/support/Peer.h"
#include "tests/support/Road.h"
#include "tests/support/Run.h"
#include "tests/support/ScratchDir.h"

namespace tandrel::e2e {
namespace {

// Runs the client by way of /bin/sh, whose `script` ends in `exec "$0" "$@"`
// with the redirections to apply, in `directory` ("" keeps the test's own).
RunResult RunInShell(const std::string& script, const std::vector<std::string>& args,
                     const std::string& directory = "") {
  std::vector<std::string> words = {"-c", script, TANDREL_CLIENT_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  return Run(words, {.program = "/bin/sh", .directory = directory});
}

struct ClosedStreams {
  std::string name;
  std::string redirect;  // what the shell closes before the client starts
  std::vector<std::string> args;
  std::function<void(Peer&)> server;
  std::string out;  // {port} and {host} filled in
  std::string err;
};

void PrintTo(const ClosedStreams& run, std::ostream* os) { *os << run.name; }

void Beeped(Peer& p) {
  Answered(p);
  p.expectLine("beep 1").send("ok\n");
  DoneAndHangUp(p);
}

void Called(Peer& p) {
  Answered(p);
  DoneAndHangUp(p);
}

const std::string kBeepedOut =
    Parsed("dtmf", "123") + kConnecting + "INFO - sending 1\n" + kDoneEvent + Ended();
const std::string kCalledOut = Parsed("call", "123") + kConnecting + kDoneEvent + Ended();

class ClosedStreamsTest : public ::testing::TestWithParam<ClosedStreams> {};

TEST_P(ClosedStreamsTest, LoseTheirLinesOnly) {
  const ClosedStreams& c = GetParam();
  Peer peer;
  c.server(peer);
  peer.start();
  std::vector<std::string> args = {"-p", peer.port()};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const RunResult run = RunInShell("exec \"$0\" \"$@\" " + c.redirect, args);
  EXPECT_EQ(run.out, Fill(c.out, peer.port(), ""));
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(peer.finish());
}

const ClosedStreams kClosedStreams[] = {
    {"ErrorQuiet", "2>&-", {"-a", "call", "-n", "123"}, Called, "", ""},
    {"ErrorVerbose", "2>&-", {"-v", "-a", "call", "-n", "123"}, Called, kCalledOut, ""},
    {"Output", ">&-", {"-v", "-a", "dtmf", "-n", "123", "1"}, Beeped, "", "ERROR - DTMF\n"},
    {"Input", "<&-", {"-v", "-a", "dtmf", "-n", "123", "1"}, Beeped, kBeepedOut, "ERROR - DTMF\n"},
    {"OutputAndError", ">&- 2>&-", {"-v", "-a", "dtmf", "-n", "123", "1"}, Beeped, "", ""},
};

INSTANTIATE_TEST_SUITE_P(Streams, ClosedStreamsTest, ::testing::ValuesIn(kClosedStreams),
                         [](const auto& info) { return info.param.name; });

// A working directory that the system cannot name leaves a relative path
// without its absolute form, by which the upload reads the file: the upload
// has failed before anything of it is sent.
struct UnnamedDirectory {
  std::string name;
  std::string script;  // from the scratch directory to the client's run
  std::vector<std::string> args;
  std::vector<Entry> files;
  std::string out;  // in verbose mode; {port} and {host} filled in
  std::string err;
};

void PrintTo(const UnnamedDirectory& run, std::ostream* os) { *os << run.name; }

// The kernel names no directory beyond its path limit, and the C library's
// own walk up through ".." must read each directory above: one that may be
// entered but not listed stops it. Root reads every directory, so there the
// client runs without its capabilities. The shell removes the tree, which
// no absolute path can reach.
std::string BeyondThePathLimit() {
  const std::string part(250, 'd');
  std::string script = "top=$PWD && mkdir deep && cd deep";
  for (int i = 0; i < 20; ++i) script += " && mkdir " + part + " && cd -P " + part;
  script += " && printf abc > a.wav && chmod 111 \"$top/deep\" && { ";
  if (::geteuid() == 0) script += "setpriv --inh-caps=-all --bounding-set=-all -- ";
  script +=
      "\"$0\" \"$@\"; status=$?; chmod 755 \"$top/deep\"; rm -rf \"$top/deep\"; exit $status; }";
  return script;
}

const std::string kRemoved = "mkdir gone && cd gone && rmdir ../gone && exec \"$0\" \"$@\"";
const std::string kPlayUntransferred =
    Parsed("play", "123") + Valid("wav", "play") + kConnecting + "INFO - Play file a.wav\n";

class UnnamedDirectoryTest : public ::testing::TestWithParam<UnnamedDirectory> {};

TEST_P(UnnamedDirectoryTest, FailsTheUpload) {
  const UnnamedDirectory& c = GetParam();
  for (bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "verbose" : "quiet");
    ScratchDir dir;
    for (const Entry& entry : c.files) dir.add(entry);
    Peer peer;
    Answered(peer);
    peer.start();
    std::vector<std::string> args = {"-p", peer.port(), "-n", "123"};
    if (verbose) args.insert(args.begin(), "-v");
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = RunInShell(c.script, args, dir.path());
    EXPECT_EQ(run.out, verbose ? Fill(c.out, peer.port(), "") : "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(peer.finish());
  }
}

const UnnamedDirectory kUnnamedDirectories[] = {
    {"PlayInRemoved",
     kRemoved,
     {"-a", "play", "-f", "../a.wav"},
     {{.name = "a.wav", .bytes = "abc"}},
     kPlayUntransferred,
     "ERROR - IOException occured while transfering file a.wav\n"},
    {"FaxInRemoved",
     kRemoved,
     {"-a", "fax", "-f", "../letter.ps"},
     {{.name = "letter.ps", .bytes = "%!PS"}},
     Parsed("fax", "123") + Valid("ps", "fax") + kConnecting + "INFO - faxing file letter.ps\n",
     "ERROR - IOException occured while transfering file letter.ps\n"},
    {"PlayBeyondThePathLimit",
     BeyondThePathLimit(),
     {"-a", "play", "-f", "a.wav"},
     {},
     kPlayUntransferred,
     "ERROR - IOException occured while transfering file a.wav\n"},
};

INSTANTIATE_TEST_SUITE_P(Streams, UnnamedDirectoryTest, ::testing::ValuesIn(kUnnamedDirectories),
                         [](const auto& info) { return info.param.name; });

// An exception raised where the raiser program chooses, of none of the
// program's own kinds and unhandled, or one of the program's own failures
// that the raiser writes as the front end reports one: the report is its
// description, then the trace from the raising function on. A frame that
// ends in a call that does not return is named after itself, not after the
// function placed next.
struct Unhandled {
  std::string kind;  // the raiser's argument
  std::string description;
  std::string raiser;  // the first frames, "\tat " between them
};

void PrintTo(const Unhandled& raise, std::ostream* os) { *os << raise.kind; }

// `report` without the frames in a sanitizer's runtime: in a sanitized build
// it takes the call that captures a failure's stack, and so shows as a frame
// before the raising function.
std::string WithoutSanitizerFrames(const std::string& report) {
  std::string kept;
  for (size_t start = 0; start < report.size();) {
    const size_t end = std::min(report.find('\n', start), report.size() - 1) + 1;
    const std::string_view line(report.data() + start, end - start);
    if (!line.starts_with("\tat ") || (line.find("/libasan.so") == std::string_view::npos &&
                                       line.find("/libtsan.so") == std::string_view::npos)) {
      kept.append(line);
    }
    start = end;
  }
  return kept;
}

class UnhandledFailureTest : public ::testing::TestWithParam<Unhandled> {};

TEST_P(UnhandledFailureTest, EndsWithDescriptionAndTrace) {
  const Unhandled& c = GetParam();
  const RunResult run = e2e::Run({c.kind}, {.program = TANDREL_RAISER_BINARY, .directory = ""});
  const std::string head = c.description + "\tat " + c.raiser + "\n";
  EXPECT_EQ(WithoutSanitizerFrames(run.err).substr(0, head.size()), head) << run.err;
  EXPECT_EQ(StripTrace(run.err), c.description + kTrace);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.status, 1);
}

const Unhandled kUnhandled[] = {
    {"standard", "std::runtime_error: raised by the test\n", "RaiseStandard()"},
    {"plain", "(anonymous namespace)::Plain\n", "RaisePlain()"},
    {"again", "std::runtime_error: raised by the test\n", "RaiseAgain()"},
    {"noreturn", "std::runtime_error: raised by the test\n",
     "RaiseStandardNoReturn()\n\tat EndsInRaise()"},
    {"failure", "tandrel::IOException: raised by the test\n",
     "RaiseFailure()\n\tat EndsInFailure()"},
};

INSTANTIATE_TEST_SUITE_P(Process, UnhandledFailureTest, ::testing::ValuesIn(kUnhandled),
                         [](const auto& info) { return info.param.kind; });

}  // namespace
}  // namespace tandrel::e2e
