// ThrowErrno() is how the stand-in, the tests' fixtures and the benchmarks
// report a system call that failed: a std::system_error that carries the
// call's errno and a text naming what failed.
//
// It always throws; safe from any thread (errno is the calling thread's).
#ifndef TANDREL_SIM_ERRNO_H_
#define TANDREL_SIM_ERRNO_H_

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

namespace tandrel::sim {

// Throws std::system_error for the current errno, its text `what` (the call,
// and what it was called on where that tells more).
[[noreturn]] inline void ThrowErrno(std::string_view what) {
  // Taken before the text is copied, which may allocate.
  const int error = errno;
  throw std::system_error(error, std::generic_category(), std::string(what));
}

}  // namespace tandrel::sim

#endif  // TANDREL_SIM_ERRNO_H_
