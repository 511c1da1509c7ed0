/*
 * Makes a uniquely named temporary file that holds the given bytes, grows it with truncate, and
 * unlinks it when the object is destroyed.
 */
#include "tests/client/LocalFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "sim/Fd.h"

namespace tandrel {

namespace {

[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

LocalFile::LocalFile(std::string_view bytes)
    : path_(::testing::TempDir() + "tandrel-upload-XXXXXX") {
  // mkstemp fills in the XXXXXX of path_ in place, so afterwards path_ names the file it opened.
  sim::Fd file(::mkstemp(path_.data()));
  if (!file) ThrowErrno("mkstemp " + path_);
  // A short write or an EINTR repeats with whatever remains.
  while (!bytes.empty()) {
    ssize_t n = ::write(file.get(), bytes.data(), bytes.size());
    if (n < 0 && errno != EINTR) ThrowErrno("write " + path_);
    if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
  }
}

LocalFile::~LocalFile() { ::unlink(path_.c_str()); }

void LocalFile::extendTo(off_t size) const {
  if (::truncate(path_.c_str(), size) != 0) ThrowErrno("truncate " + path_);
}

}  // namespace tandrel
