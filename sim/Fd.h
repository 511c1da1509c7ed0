// Fd owns one file descriptor and closes it when it goes out of scope.
//
// It is move-only; a moved-from or default Fd holds nothing (-1). Nothing
// throws. An Fd is not shared between threads while it changes hands; the
// descriptor itself may be used from any thread.
#ifndef TANDREL_SIM_FD_H_
#define TANDREL_SIM_FD_H_

#include <utility>

namespace tandrel::sim {

class Fd {
 public:
  Fd() = default;
  // Takes ownership of `fd` (-1 for none).
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  // The descriptor, or -1.
  int get() const { return fd_; }
  // Whether a descriptor is held.
  explicit operator bool() const { return fd_ >= 0; }
  // Closes the held descriptor, if any, and takes `fd` instead.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

}  // namespace tandrel::sim

#endif  // TANDREL_SIM_FD_H_
