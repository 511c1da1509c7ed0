// bench_minimal_server: the floor that the stand-in's calls per second are
// held to. A thread per connection, blocking sockets and nothing else: no
// behaviour model, no timers, no checks. Each connection is greeted
// "open=<n>" and answers, line by line:
//   "call <number> <secs>"  "ok=0", the callee answered
//   "listen <secs>"         the callee's hang-up at once: the event block of
//                           type 1 with msisdn=0, called_msisdn=<number>, a
//                           fresh id from 1 and every other number 0
//   "hangup"                "ok"
//   "close"                 "ok", and the connection ends
//   anything else           "error: unknown command"
// which are the stand-in's answers with its time scale 0. The end of the
// connection ends its thread.
//
//   bench_minimal_server PORT_FILE
//       listens on 127.0.0.1 at a free port, writes the port and a newline
//       to PORT_FILE and serves until SIGTERM, which ends it with status 0.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

[[noreturn]] void Fail(const char* what) {
  std::perror(what);
  std::exit(2);
}

std::atomic<int> connections{0};

void SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return;  // the client has gone; its read ends the thread
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void Serve(int fd) {
  char out[512];
  int n = std::snprintf(out, sizeof out, "open=%d\n", ++connections);
  SendAll(fd, out, static_cast<size_t>(n));
  char in[4096];
  size_t begin = 0, end = 0;
  char number[256] = "";
  int id = 0;
  for (;;) {
    char* lf = static_cast<char*>(std::memchr(in + begin, '\n', end - begin));
    if (!lf) {
      std::memmove(in, in + begin, end - begin);
      end -= begin;
      begin = 0;
      if (end == sizeof in) break;  // a line longer than any of the exchange
      ssize_t got = ::read(fd, in + end, sizeof in - end);
      if (got <= 0) break;
      end += static_cast<size_t>(got);
      continue;
    }
    *lf = '\0';
    const char* line = in + begin;
    begin = static_cast<size_t>(lf - in) + 1;
    if (std::strncmp(line, "call ", 5) == 0) {
      // The number is everything up to the last blank, blanks included.
      const char* last = std::strrchr(line, ' ');
      std::snprintf(number, sizeof number, "%.*s", static_cast<int>(last - line - 5), line + 5);
      SendAll(fd, "ok=0\n", 5);
    } else if (std::strncmp(line, "listen ", 7) == 0) {
      n = std::snprintf(
          out, sizeof out,
          "msisdn=0\ncalled_msisdn=%s\nid=%d\ntype=1\njobid=0\ntone=0\nreason=0\nok\n", number,
          ++id);
      SendAll(fd, out, static_cast<size_t>(n));
    } else if (std::strcmp(line, "hangup") == 0) {
      SendAll(fd, "ok\n", 3);
    } else if (std::strcmp(line, "close") == 0) {
      SendAll(fd, "ok\n", 3);
      break;
    } else {
      SendAll(fd, "error: unknown command\n", 23);
    }
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_minimal_server PORT_FILE\n");
    return 2;
  }
  ::signal(SIGTERM, [](int) { ::_exit(0); });
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, SOMAXCONN) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    Fail("listen");
  }
  char port[16];
  const int n = std::snprintf(port, sizeof port, "%d\n", ntohs(address.sin_port));
  const int file = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0 || ::write(file, port, static_cast<size_t>(n)) != n) Fail(argv[1]);
  ::close(file);
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::thread(Serve, fd).detach();
  }
}
