// The process around the run, as a shell sets it up: standard streams that
// were closed before the start must lose their lines and nothing more (the
// connection must never take their place), and a failure that is none of the
// program's own kinds must still end the run with its description and the
// trace of the place where it was raised.
#include <gtest/gtest.h>

#include <algorithm>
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

// The upload makes the file's path absolute from the working directory,
// which the system cannot name once it has been removed, while the file
// itself is still reached through "..": the standard library's own failure,
// raised in the middle of the run.
TEST(UnhandledFailureTest, EndsWithDescriptionAndTrace) {
  ScratchDir dir;
  dir.add({.name = "a.wav", .bytes = "abc"});
  Peer peer;
  Answered(peer);
  peer.start();
  const RunResult run =
      RunInShell("mkdir gone && cd gone && rmdir ../gone && exec \"$0\" \"$@\"",
                 {"-p", peer.port(), "-a", "play", "-n", "123", "-f", "../a.wav"}, dir.path());

  const std::string description =
      "std::filesystem::__cxx11::filesystem_error: filesystem error: cannot make absolute path: "
      "No such file or directory [../a.wav]\n";
  EXPECT_EQ(StripTrace(run.err), description + kTrace);
  const size_t raiser = run.err.find("\n\tat tandrel::Main::transferFile(");
  ASSERT_NE(raiser, std::string::npos) << run.err;
  // The trace begins where the failure was raised, in the library function
  // that threw, not in the machinery that reports it: terminate's frames
  // and the throw's would come first.
  const std::string above = run.err.substr(description.size(), raiser - description.size());
  EXPECT_LE(std::count(above.begin(), above.end(), '\n'), 1) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(peer.finish());
}

}  // namespace
}  // namespace tandrel::e2e
