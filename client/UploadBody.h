// UploadBody is the body of one upload: every byte of a local regular file,
// read whole into one buffer of the file's size before anything is sent.
//
// Making it opens the file without blocking, checks that it is a regular
// file of fewer than 2^31 bytes (the most an upload can announce), makes the
// buffer and reads the file into it; a file that shrank meanwhile is padded
// with zero bytes to the size it had when opened. Any failure of these steps
// throws IOException, memory that cannot be had included, so an upload
// that cannot be made sends nothing at all.
//
// The buffer is the process's largest piece of memory and is released with
// the object. Not thread-safe; one user at a time.
#ifndef TANDREL_CLIENT_UPLOADBODY_H_
#define TANDREL_CLIENT_UPLOADBODY_H_

#include <cstddef>
#include <string>

namespace tandrel {

class UploadBody {
 public:
  // Reads the file at `path`; throws IOException naming `path`.
  explicit UploadBody(const std::string& path);
  ~UploadBody();
  UploadBody(const UploadBody&) = delete;
  UploadBody& operator=(const UploadBody&) = delete;

  // The bytes, valid while the object lives; null when the file is empty.
  const char* data() const { return data_; }
  // The number of bytes, as the file's size was when opened.
  size_t size() const { return size_; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace tandrel

#endif  // TANDREL_CLIENT_UPLOADBODY_H_
