// The process entry: settles the process, then hands the arguments,
// unchanged, to the front end.
#include "cli/Main.h"

#include <csignal>
#include <string>
#include <vector>

#include "cli/Process.h"

int main(int argc, char** argv) {
  tandrel::OpenStandardStreams();
  tandrel::ReportUnhandledExceptions();
  // A console whose reader has gone, such as a pipe into a program that has
  // ended, must not end the run half-way by a signal: its lines are lost, but
  // the call still ends as it should and with its exit status.
  std::signal(SIGPIPE, SIG_IGN);
  return tandrel::Main::main(std::vector<std::string>(argv + 1, argv + argc));
}
