/*
 * Creates a uniquely named directory under the temporary directory, fills it with regular, sparse,
 * unreadable, directory and FIFO entries on request, and deletes the whole tree when the object is
 * destroyed.
 */
#include "tests/support/ScratchDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "sim/Errno.h"
#include "sim/Fd.h"

namespace tandrel::e2e {

namespace {

using sim::ThrowErrno;

void Write(const std::string& path, std::string_view bytes, mode_t mode) {
  // O_EXCL makes open fail on an existing name, so adding the same file twice throws.
  sim::Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!file) ThrowErrno("open " + path);
  // A write may take only part of the bytes, so the loop repeats; EINTR retries without advancing.
  while (!bytes.empty()) {
    const ssize_t n = ::write(file.get(), bytes.data(), bytes.size());
    if (n < 0 && errno != EINTR) ThrowErrno("write " + path);
    if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tandrel-e2e-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so `pattern` becomes the created path.
  if (!::mkdtemp(pattern.data())) ThrowErrno("mkdtemp " + pattern);
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::add(const Entry& entry) const {
  const std::filesystem::path path = std::filesystem::path(path_) / entry.name;
  std::filesystem::create_directories(path.parent_path());
  const std::string name = path.string();
  switch (entry.kind) {
    case Entry::Kind::kFile:
      Write(name, entry.bytes, 0644);
      break;
    case Entry::Kind::kUnreadable:
      // Mode 0 applies only to later opens; the descriptor opened here still writes the content.
      Write(name, entry.bytes, 0);
      break;
    case Entry::Kind::kSparse:
      Write(name, "", 0644);
      // Growing an empty file with truncate sets its length without writing a byte.
      if (::truncate(name.c_str(), entry.size) != 0) ThrowErrno("truncate " + name);
      break;
    case Entry::Kind::kDirectory:
      std::filesystem::create_directory(path);
      break;
    case Entry::Kind::kFifo:
      if (::mkfifo(name.c_str(), 0644) != 0) ThrowErrno("mkfifo " + name);
      break;
  }
  return name;
}

}  // namespace tandrel::e2e
