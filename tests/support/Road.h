// A road is one way through a run of tandrelclient: the command line, the
// files in its working directory, the server's script, and what the run must
// write and end with. CheckRoad() travels it twice, quietly and in verbose
// mode, against a fresh server each time; CheckCommandLine() runs a command
// line exactly as given, for the runs that end before any connection.
//
// Expected texts and arguments may hold three placeholders, filled
// in for each run: {port} (the server's port), {dir} (the absolute path of the
// working directory) and {host} (the name that the reverse lookup of
// 127.0.0.1 gives, as the client shows the default server).
//
// Failures are reported as test failures; nothing throws. One thread.
#ifndef TANDREL_TESTS_SUPPORT_ROAD_H_
#define TANDREL_TESTS_SUPPORT_ROAD_H_

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/Peer.h"
#include "tests/support/ScratchDir.h"

namespace tandrel::e2e {

struct Road {
  std::string name{};  // the test's name: letters and digits
  // The command line, to which "-p {port}" (and "-v" in verbose mode) is put
  // in front.
  std::vector<std::string> args{};
  std::vector<Entry> files{};
  // The server's whole script, the greeting included. Without one nothing
  // listens on {port}: the port refuses connections when `refused` is set,
  // and otherwise must see no connection at all.
  std::function<void(Peer&)> server{};
  bool refused = false;
  std::string out{};  // the standard output in verbose mode; quiet runs write none
  std::string err{};  // the standard error in either mode, traces as kTrace
  int status = 0;
};

struct CommandLine {
  std::string name{};
  std::vector<std::string> args{};  // {port} is a port that must see no connection
  std::string out{};
  std::string err{};  // traces as kTrace
  int status = 0;
};

// Pieces of servers' scripts. The greeting and the call to `number` with the
// default time limit, which the callee answers:
void Answered(Peer& peer, const std::string& number = "123");
// The same call, which the callee does not answer:
void Unanswered(Peer& peer);
// A listen that brings a DONE event (see Block()), and the hang-up after it:
void DoneAndHangUp(Peer& peer);

// `text` with the placeholders filled in.
std::string Fill(std::string text, const std::string& port, const std::string& dir);

void CheckRoad(const Road& road);
void CheckCommandLine(const CommandLine& line);

// Names the parameters of failed table rows in gtest's report.
inline void PrintTo(const Road& road, std::ostream* os) { *os << road.name; }
inline void PrintTo(const CommandLine& line, std::ostream* os) { *os << line.name; }

}  // namespace tandrel::e2e

#endif  // TANDREL_TESTS_SUPPORT_ROAD_H_
