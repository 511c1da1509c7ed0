#include "client/UploadBody.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "client/Failures.h"

namespace tandrel {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

// The descriptor of the file being read; closed when it goes.
class OpenFile {
 public:
  // Without blocking: a path that has turned into a FIFO since the caller
  // checked it would otherwise wait for a writer for ever.
  explicit OpenFile(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    if (fd_ < 0) throw IOException::FromErrno(path, errno);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { ::close(fd_); }

  int fd() const { return fd_; }

 private:
  const int fd_;
};

// The file's size; throws for anything that is not a regular file.
size_t RegularFileSize(int fd, const std::string& path) {
  struct stat status;
  if (::fstat(fd, &status) != 0) throw IOException::FromErrno(path, errno);
  // open() succeeds on a directory; only its read would fail.
  if (S_ISDIR(status.st_mode)) throw IOException::FromErrno(path, EISDIR);
  // Only a regular file has a length to announce.
  if (!S_ISREG(status.st_mode)) throw IOException(path + ": not a regular file");
  if (status.st_size > INT32_MAX) {
    throw IOException(path + ": " + std::to_string(status.st_size) +
                      " bytes are more than an upload can announce");
  }
  return static_cast<size_t>(status.st_size);
}

char* Map(size_t size, const std::string& path) {
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw IOException::FromErrno(path, errno);
  return static_cast<char*>(memory);
}

// Fresh memory is costly to touch, a page fault per 4 KiB, and those faults
// were most of a large upload's time. So the buffer starts on a huge page
// boundary and its whole huge pages are advised as such; the tail that fills
// no whole huge page keeps small pages, so the buffer never takes more memory
// than its size. A kernel that has huge pages off ignores the advice.
char* MapBuffer(size_t size, const std::string& path) {
  if (size < kHugePage) return Map(size, path);
  // A huge page more than needed, to find a boundary in; what lies outside
  // the buffer's pages goes back at once.
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  char* const mapped = Map(size + kHugePage, path);
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  char* const data = reinterpret_cast<char*>((start + kHugePage - 1) / kHugePage * kHugePage);
  const size_t head = static_cast<size_t>(data - mapped);
  if (head > 0) ::munmap(mapped, head);
  if (head < kHugePage) ::munmap(data + (size + page - 1) / page * page, kHugePage - head);
  ::madvise(data, size / kHugePage * kHugePage, MADV_HUGEPAGE);
  return data;
}

// Makes every page of the buffer now, so that memory the kernel cannot give
// shows as a failure here, before the upload's line is sent, rather than as
// the end of the process half-way through the body. A kernel too old to
// populate on request (EINVAL) faults the pages in as the file is read.
void Populate(char* data, size_t size, const std::string& path) {
  if (::madvise(data, size, MADV_POPULATE_WRITE) != 0 && errno != EINVAL) {
    throw IOException::FromErrno(path, errno);
  }
}

// Reads from the start until `size` bytes are in `buffer` or the file ends;
// the bytes not read are zeroed, so a file that shrank is padded.
void ReadInto(int fd, char* buffer, size_t size, const std::string& path) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, buffer + done, size - done);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw IOException::FromErrno(path, errno);
    }
    done += static_cast<size_t>(n);
  }
  std::memset(buffer + done, 0, size - done);
}

}  // namespace

UploadBody::UploadBody(const std::string& path) {
  const OpenFile file(path);
  size_ = RegularFileSize(file.fd(), path);
  // An empty body has no buffer at all.
  if (size_ == 0) return;
  data_ = MapBuffer(size_, path);
  try {
    Populate(data_, size_, path);
    ReadInto(file.fd(), data_, size_, path);
  } catch (...) {
    // No destructor runs for an object that was never made.
    ::munmap(data_, size_);
    throw;
  }
}

UploadBody::~UploadBody() {
  if (data_) ::munmap(data_, size_);
}

}  // namespace tandrel
