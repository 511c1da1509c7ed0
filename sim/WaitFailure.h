// WaitFailure is the text that a server of the tests and benchmarks reports
// for one of its waits on a Stream that did not end well, so that a failure
// names its cause: what the server was doing, and whether the wait ran out,
// the connection ended or it failed.
//
// Nothing throws but allocation; a pure function, safe from any thread.
#ifndef TANDREL_SIM_WAITFAILURE_H_
#define TANDREL_SIM_WAITFAILURE_H_

#include <chrono>
#include <string>

#include "sim/Stream.h"

namespace tandrel::sim {

// "timed out after <wait> ms while <what>", "connection closed while
// <what>", "stopped while <what>", or "connection failed while <what>:
// <systemError>" (also for kOk and kTooLong, which no wait ends in).
std::string WaitFailure(Stream::Status status, std::chrono::milliseconds wait,
                        const std::string& what, const std::string& systemError);

}  // namespace tandrel::sim

#endif  // TANDREL_SIM_WAITFAILURE_H_
