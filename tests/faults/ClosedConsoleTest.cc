// A console whose reader has gone (the program that the output was piped
// into has ended) loses the run's lines, but not the run: the call goes on
// to its end and the process ends with its status, not by a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sim/Fd.h"
#include "tests/support/Console.h"
#include "tests/support/Peer.h"
#include "tests/support/Road.h"
#include "tests/support/Run.h"

namespace tandrel::e2e {
namespace {

struct GoneStream {
  std::string name;
  int stream;  // the client's stream whose reader has gone
};

void PrintTo(const GoneStream& gone, std::ostream* os) { *os << gone.name; }

class ClosedConsoleTest : public ::testing::TestWithParam<GoneStream> {};

TEST_P(ClosedConsoleTest, RunEndsWithItsStatus) {
  // The client must meet the signal's default action; an ignored one would
  // pass on to it and hide the fault.
  struct sigaction action;
  ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &action), 0);
  ASSERT_EQ(action.sa_handler, SIG_DFL);

  // A pipe without a reader. Its writing end is not closed on exec, so the
  // shell that Run starts has it and puts it in the place of the stream.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  sim::Fd reader(ends[0]);
  const sim::Fd writer(ends[1]);
  reader.reset();
  const std::string pipe = std::to_string(writer.get());

  Peer peer;
  Answered(peer);
  DoneAndHangUp(peer);
  peer.start();
  const std::string redirect = std::to_string(GetParam().stream) + ">&" + pipe + " " + pipe + ">&-";
  const RunResult run = e2e::Run({"-c", "exec \"$0\" \"$@\" " + redirect, TANDREL_CLIENT_BINARY,
                                  "-v", "-p", peer.port(), "-a", "call", "-n", "123"},
                                 {.program = "/bin/sh", .directory = ""});
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(peer.finish());
}

const GoneStream kGoneStreams[] = {{"Output", 1}, {"Error", 2}};

INSTANTIATE_TEST_SUITE_P(Faults, ClosedConsoleTest, ::testing::ValuesIn(kGoneStreams),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tandrel::e2e
