// Outcome turns one client operation into a value that a test compares:
// the operation's result as text, or the kind and message of the failure
// that it raised. Attempt() runs an operation and catches every Failure.
//
// Nothing here throws; plain values, safe to copy between threads.
#ifndef TANDREL_TESTS_CLIENT_OUTCOME_H_
#define TANDREL_TESTS_CLIENT_OUTCOME_H_

#include <ostream>
#include <string>
#include <utility>

#include "client/Failures.h"

namespace tandrel {

// An operation's result as text ("" for none, "yes"/"no", a number), or the
// kind and message of the failure that it raised.
struct Outcome {
  std::string kind;  // empty when the operation returned
  std::string text;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome);

// The outcome of a returning operation.
inline Outcome Returned(std::string text = "") { return {"", std::move(text)}; }
inline Outcome IOFailure(std::string message) {
  return {"tandrel::IOException", std::move(message)};
}
inline Outcome CommandFailed(std::string message) {
  return {"tandrel::CommandFailedException", std::move(message)};
}
inline Outcome NumberFormat(std::string text) {
  return {"tandrel::NumberFormatException", "For input string: \"" + text + "\""};
}
// The failure of an answer line of the wrong form.
Outcome WrongForm(const std::string& line, const std::string& expected);

inline std::string YesNo(bool yes) { return yes ? "yes" : "no"; }

// Runs `action` (which returns its result as text) and catches any Failure.
template <typename Action>
Outcome Attempt(Action&& action) {
  try {
    return Returned(action());
  } catch (const Failure& failure) {
    return {failure.kind(), failure.message()};
  }
}

}  // namespace tandrel

#endif  // TANDREL_TESTS_CLIENT_OUTCOME_H_
