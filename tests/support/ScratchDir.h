// ScratchDir is a directory of the test's own under the temporary directory,
// removed with everything in it when the object goes: the working directory
// of one run, holding the files that the run is to check or upload, or the
// home of the files that a test of the library has the client upload.
//
// The constructor and the add methods throw std::system_error (or
// std::filesystem::filesystem_error) when the file system refuses. One
// thread.
#ifndef TANDREL_TESTS_SUPPORT_SCRATCHDIR_H_
#define TANDREL_TESTS_SUPPORT_SCRATCHDIR_H_

#include <sys/types.h>

#include <string>

namespace tandrel::e2e {

// One entry to make in a ScratchDir; `name` is relative to it and may hold
// directories, which are made as needed.
struct Entry {
  enum class Kind { kFile, kSparse, kDirectory, kFifo, kUnreadable };
  std::string name{};
  std::string bytes{};  // kFile and kUnreadable: the content
  off_t size = 0;       // kSparse: the length, without a byte written
  Kind kind = Kind::kFile;
};

// The 256 byte values in order: a body that only a byte-exact path carries
// unchanged.
inline std::string AllByteValues() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The absolute path of the directory.
  const std::string& path() const { return path_; }

  // Makes `entry` in the directory; its absolute path.
  std::string add(const Entry& entry) const;

 private:
  std::string path_;
};

}  // namespace tandrel::e2e

#endif  // TANDREL_TESTS_SUPPORT_SCRATCHDIR_H_
