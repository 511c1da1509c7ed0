// The process around the run, as a shell sets it up: standard streams that
// were closed before the start must lose their lines and nothing more (the
// connection must never take their place), and a failure that is none of the
// program's own kinds must still end the run with its description and the
// trace of the place where it was raised.
#include <gtest/gtest.h>

#include <functional>
#include <string>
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

// An exception of none of the program's own kinds, raised where the raiser
// program chooses: the report is its description, then the trace from the
// raising function on.
struct Unhandled {
  std::string kind;  // the raiser's argument
  std::string description;
  std::string raiser;  // the first frame
};

void PrintTo(const Unhandled& raise, std::ostream* os) { *os << raise.kind; }

class UnhandledFailureTest : public ::testing::TestWithParam<Unhandled> {};

TEST_P(UnhandledFailureTest, EndsWithDescriptionAndTrace) {
  const Unhandled& c = GetParam();
  const RunResult run = e2e::Run({c.kind}, {.program = TANDREL_RAISER_BINARY, .directory = ""});
  const std::string head = c.description + "\tat " + c.raiser + "\n";
  EXPECT_EQ(run.err.substr(0, head.size()), head) << run.err;
  EXPECT_EQ(StripTrace(run.err), c.description + kTrace);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.status, 1);
}

const Unhandled kUnhandled[] = {
    {"standard", "std::runtime_error: raised by the test\n", "RaiseStandard()"},
    {"plain", "(anonymous namespace)::Plain\n", "RaisePlain()"},
    {"again", "std::runtime_error: raised by the test\n", "RaiseAgain()"},
};

INSTANTIATE_TEST_SUITE_P(Process, UnhandledFailureTest, ::testing::ValuesIn(kUnhandled),
                         [](const auto& info) { return info.param.kind; });

}  // namespace
}  // namespace tandrel::e2e
