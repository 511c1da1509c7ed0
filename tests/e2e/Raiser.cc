// A program with the process entry's report of unhandled exceptions and
// nothing else: it raises, in a function of its own, the exception that its
// one argument names, so that a test knows the place the report must begin
// at. One of the program's own failures it catches and writes as the front
// end reports one, its description and its trace. Built only with the tests.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cli/Process.h"
#include "client/Failures.h"

namespace {

struct Plain {};

}  // namespace

// Exported and never inlined, so that a trace names each of these frames.
[[gnu::noinline]] void RaiseStandard() { throw std::runtime_error("raised by the test"); }

[[gnu::noinline]] void RaisePlain() { throw Plain{}; }

[[noreturn, gnu::noinline]] void RaiseStandardNoReturn() {
  throw std::runtime_error("raised by the test");
}

[[noreturn, gnu::noinline]] void RaiseFailure() {
  throw tandrel::IOException("raised by the test");
}

// Each ends in a call that does not return, so that an optimised build leaves
// nothing after it: its return address lies past the function's end, where
// the next function begins.
[[gnu::noinline]] void EndsInRaise() { RaiseStandardNoReturn(); }

[[gnu::noinline]] void EndsInFailure() { RaiseFailure(); }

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
  if (kind == "noreturn") EndsInRaise();
  if (kind == "failure") {
    try {
      EndsInFailure();
    } catch (const tandrel::Failure& failure) {
      std::fputs((failure.description() + "\n" + failure.trace()).c_str(), stderr);
      return 1;
    }
  }
  return 2;
}
