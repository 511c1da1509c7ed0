// A program with the process entry's report of unhandled exceptions and
// nothing else: it raises, in a function of its own, the exception that its
// one argument names, so that a test knows the place the report must begin
// at. Built only with the tests.
#include <stdexcept>
#include <string_view>

#include "cli/Process.h"

namespace {

struct Plain {};

}  // namespace

// Exported and never inlined, so that a trace names each of these frames.
[[gnu::noinline]] void RaiseStandard() { throw std::runtime_error("raised by the test"); }

[[gnu::noinline]] void RaisePlain() { throw Plain{}; }

[[gnu::noinline]] void RaiseAgain() {
  try {
    RaiseStandard();
  } catch (const std::exception&) {
    throw;
  }
}

int main(int argc, char** argv) {
  tandrel::ReportUnhandledExceptions();
  const std::string_view kind = argc == 2 ? argv[1] : "";
  if (kind == "standard") RaiseStandard();
  if (kind == "plain") RaisePlain();
  if (kind == "again") RaiseAgain();
  return 2;
}
