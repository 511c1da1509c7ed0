#include "client/Failures.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tandrel {

namespace {

// backtrace_symbols gives "binary(mangled+0x1f) [0x...]"; show the demangled
// function where there is one, and the raw entry otherwise.
std::string DescribeFrame(const char* symbol) {
  const char* open = std::strchr(symbol, '(');
  const char* plus = open ? std::strchr(open, '+') : nullptr;
  if (open && plus && plus > open + 1) {
    std::string mangled(open + 1, plus);
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
    if (status == 0 && name) return name.get();
    return mangled;
  }
  return symbol;
}

}  // namespace

Failure::Failure(const char* kind, std::string message)
    : kind_(kind), message_(std::move(message)) {
  depth_ = backtrace(frames_.data(), static_cast<int>(frames_.size()));
}

std::string JoinMessage(std::initializer_list<std::string_view> pieces) {
  size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  std::string text;
  text.reserve(size);
  for (std::string_view piece : pieces) text.append(piece);
  return text;
}

std::string Failure::description() const { return JoinMessage({kind_, ": ", message_}); }

std::string Failure::trace() const {
  std::string text;
  // The first frames are this constructor and the kinds' constructors.
  for (const std::string& frame : DescribeFrames(frames_.data(), depth_)) {
    if (frame.starts_with("tandrel::Failure::Failure") ||
        (frame.starts_with("tandrel::") && frame.find("Exception::") != std::string::npos &&
         frame.find("Exception(") != std::string::npos)) {
      continue;
    }
    text += "\tat ";
    text += frame;
    text += '\n';
  }
  return text;
}

std::vector<std::string> DescribeFrames(void* const* frames, int depth) {
  std::vector<std::string> names;
  // Each frame is a return address, which lies past its call; after a call
  // that does not return, as a throw is, that is already past the function's
  // end and would be named after whatever comes next. The address before it
  // lies in the call itself.
  std::vector<void*> calls(frames, frames + std::max(depth, 0));
  for (void*& call : calls) call = static_cast<char*>(call) - 1;
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(calls.data(), depth),
                                                       &std::free);
  if (!symbols) return names;
  for (int i = 0; i < depth; ++i) names.push_back(DescribeFrame(symbols.get()[i]));
  return names;
}

IOException IOException::FromErrno(const std::string& context, int error) {
  return IOException(context + ": " + std::strerror(error));
}

}  // namespace tandrel
