#include "cli/Process.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>
#include <unwind.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/Failures.h"

namespace tandrel {

namespace {

void Put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// Whether the return address `frame` lies in the runtime's throw or
// rethrow. An optimised build links the runtime in with its names hidden, so
// the function around the address is found from the unwind tables, which
// every build has, and compared with the throw as this program calls it. A
// sanitizer puts a wrapper of its own at that address, which may hand on to
// the runtime's throw by a jump and so leave no frame: there the runtime's
// names are exported, and the name tells.
bool IsThrow(void* frame) {
  const auto start = reinterpret_cast<std::uintptr_t>(_Unwind_FindEnclosingFunction(frame));
  if (start != 0 && (start == reinterpret_cast<std::uintptr_t>(&abi::__cxa_throw) ||
                     start == reinterpret_cast<std::uintptr_t>(&abi::__cxa_rethrow))) {
    return true;
  }
  // The call is the function's last instruction, so its return address is
  // already past the end: the address before it is the one looked up.
  Dl_info info{};
  if (::dladdr(static_cast<char*>(frame) - 1, &info) == 0) return false;
  const std::string_view name = info.dli_sname ? info.dli_sname : "";
  return name == "__cxa_throw" || name == "__cxa_rethrow";
}

// A catch of these exceptions would unwind the stack and lose the place where
// they were raised. With the Itanium C++ ABI an exception that finds no
// handler calls std::terminate from the throw with the stack still in place,
// so the trace is taken here, beneath the raising frames; the frames down to
// the throw are this handler's and the runtime's and are left out.
[[noreturn]] void ReportUnhandled() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) std::abort();  // terminate was called without one
  std::array<void*, 64> frames;
  const int depth = backtrace(frames.data(), static_cast<int>(frames.size()));

  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
  Put(status == 0 && name ? name.get() : type->name());
  try {
    throw;
  } catch (const std::exception& exception) {
    Put(": ");
    Put(exception.what());
  } catch (...) {
    // Of any other type there is only the name to tell.
  }
  Put("\n");

  // Without a throw's frame (terminate called by the runtime after the
  // stack was unwound) only this handler's own frame is left out.
  int first = 1;
  for (int i = 1; i < depth; ++i) {
    if (IsThrow(frames[i])) {
      first = i + 1;
      break;
    }
  }
  for (const std::string& frame : DescribeFrames(frames.data() + first, depth - first)) {
    Put("\tat ");
    Put(frame);
    Put("\n");
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // The raising frames are still live: nothing beneath them, the destructors
  // of the class-level state included, may run now.
  std::_Exit(1);
}

}  // namespace

void OpenStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Every descriptor below `fd` is open by now, so open() takes `fd`
    // itself; it stays open for the life of the process, as the stream it
    // stands in for. Should even /dev/null fail, nothing else can stand in.
    ::open("/dev/null", O_RDWR);
  }
}

void ReportUnhandledExceptions() { std::set_terminate(ReportUnhandled); }

}  // namespace tandrel
