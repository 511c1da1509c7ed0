#include "sim/Fd.h"

#include <unistd.h>

namespace tandrel::sim {

void Fd::reset(int fd) {
  // close() is not retried on EINTR: on Linux the descriptor is gone either way.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace tandrel::sim
