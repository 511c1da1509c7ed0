// LocalFile is a file of the test's own in the temporary directory, for the
// client to upload; it is removed when the object goes.
//
// The constructor and extendTo() throw std::system_error when the file
// cannot be made. Used by one thread.
#ifndef TANDREL_TESTS_CLIENT_LOCALFILE_H_
#define TANDREL_TESTS_CLIENT_LOCALFILE_H_

#include <sys/types.h>

#include <string>
#include <string_view>

namespace tandrel {

class LocalFile {
 public:
  // A new file that holds exactly `bytes`.
  explicit LocalFile(std::string_view bytes);
  ~LocalFile();
  LocalFile(const LocalFile&) = delete;
  LocalFile& operator=(const LocalFile&) = delete;

  const std::string& path() const { return path_; }

  // Makes the file `size` bytes long without writing them: a sparse file
  // costs no disk.
  void extendTo(off_t size) const;

 private:
  std::string path_;
};

}  // namespace tandrel

#endif  // TANDREL_TESTS_CLIENT_LOCALFILE_H_
