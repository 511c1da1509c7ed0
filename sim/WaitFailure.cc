/*
 * Turns a failed wait's status into a message naming what the server was doing, with the wait in
 * milliseconds for a timeout and the system's text for anything else.
 */
#include "sim/WaitFailure.h"

namespace tandrel::sim {

std::string WaitFailure(Stream::Status status, std::chrono::milliseconds wait,
                        const std::string& what, const std::string& systemError) {
  switch (status) {
    case Stream::Status::kClosed:
      return "connection closed while " + what;
    case Stream::Status::kTimedOut:
      return "timed out after " + std::to_string(wait.count()) + " ms while " + what;
    case Stream::Status::kStopped:
      return "stopped while " + what;
    case Stream::Status::kFailed:
    case Stream::Status::kOk:
    case Stream::Status::kTooLong:  // only reads of bounded lines say so
      break;
  }
  // The switch has no default label, so any status without its own case, a new one included, gets
  // this text.
  return "connection failed while " + what + ": " + systemError;
}

}  // namespace tandrel::sim
