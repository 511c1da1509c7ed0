// bench_minimal_client: the floor that the benchmarks hold tandrelclient to.
// It makes the same exchanges with the server as tandrelclient does, with
// plain sockets and nothing else: no option parsing, no name resolution, no
// checks, no failure kinds. It trusts the server, which is the benchmark's
// own scripted peer, and gives up with status 2 at anything unexpected.
//
//   bench_minimal_client PORT NUMBER call [verbose|resolve]
//       greeting, "call", then "listen 7" until an event ends the call
//       ("hangup" after a DONE); verbose writes one line per event on stdout;
//       resolve first looks the server up as tandrelclient must: the name of
//       127.0.0.1 by a reverse lookup, then that name's address.
//   bench_minimal_client PORT NUMBER line
//       greeting and "call", then reads the answer line whole, however long,
//       into one buffer that grows as it fills, writes what follows its "ok="
//       on stderr in the line that tandrelclient reports an unreadable number
//       with, from that buffer, and exits.
//   bench_minimal_client PORT NUMBER event [verbose]
//       greeting, the answered "call" and one "listen 7" answered by a DONE
//       event whose msisdn= line, however long, is read as "line" reads,
//       then "hangup"; verbose writes the event's line on stdout from the
//       buffer the line was read into.
//   bench_minimal_client PORT NUMBER SENDER FILE
//       the same call with an upload of FILE before the listening ("put",
//       the body, "play", "del"), after the lookups of "call resolve":
//       tandrelclient must make them before any upload, so its upload is
//       held to senders that make them too. SENDER is how the body is sent:
//         whole     read the whole file into one buffer, then send it
//         populate  whole, with huge pages advised for the buffer and its
//                   pages made in one call first
//         stream    read and send 256 KiB at a time through one small buffer
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kStreamPiece = 256 * 1024;
constexpr size_t kHugePage = 2 * 1024 * 1024;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "bench_minimal_client: %s\n", what);
  std::exit(2);
}

int server = -1;
char input[64 * 1024];
size_t begin = 0, end = 0;

void SendAll(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(server, data, size, MSG_NOSIGNAL);
    if (n < 0) Fail("send");
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void SendLine(const char* line) {
  char framed[512];
  int n = std::snprintf(framed, sizeof framed, "%s\n", line);
  SendAll(framed, static_cast<size_t>(n));
}

// The next line, without its LF, NUL-terminated in place.
char* ReadLine() {
  for (;;) {
    if (void* lf = std::memchr(input + begin, '\n', end - begin)) {
      char* line = input + begin;
      *static_cast<char*>(lf) = '\0';
      begin = static_cast<size_t>(static_cast<char*>(lf) - input) + 1;
      return line;
    }
    std::memmove(input, input + begin, end - begin);
    end -= begin;
    begin = 0;
    ssize_t n = ::read(server, input + end, sizeof input - end);
    if (n <= 0) Fail("the connection ended");
    end += static_cast<size_t>(n);
  }
}

// The rest of the next line after `prefix`.
const char* Expect(const char* prefix) {
  const char* line = ReadLine();
  size_t n = std::strlen(prefix);
  if (std::strncmp(line, prefix, n) != 0) Fail(line);
  return line + n;
}

void Connect(int port, bool resolve) {
  server = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (resolve) {
    char name[NI_MAXHOST];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), sizeof address, name, sizeof name,
                      nullptr, 0, NI_NAMEREQD) != 0) {
      Fail("reverse lookup");
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0) Fail("lookup");
    address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  }
  if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    Fail("connect");
  }
}

void SendCall(const char* number) {
  Expect("open=");
  char line[256];
  std::snprintf(line, sizeof line, "call %s 60", number);
  SendLine(line);
}

void Call(const char* number) {
  SendCall(number);
  if (std::atoi(Expect("ok=")) != 0) Fail("not answered");
}

// Reads the next line whole, the part already in `input` included, into one
// buffer that doubles as it fills (realloc moves a large buffer's pages
// instead of copying them); what follows the LF goes back into `input`. The
// line is NUL-terminated in place, its length in `length`; the caller frees it.
char* ReadLongLine(size_t& length) {
  size_t capacity = sizeof input, size = end - begin;
  char* line = static_cast<char*>(std::malloc(capacity));
  if (!line) Fail("malloc");
  std::memcpy(line, input + begin, size);
  begin = end = 0;
  for (size_t scanned = 0;;) {
    if (char* lf = static_cast<char*>(std::memchr(line + scanned, '\n', size - scanned))) {
      length = static_cast<size_t>(lf - line);
      end = size - length - 1;
      if (end > sizeof input) Fail("too much after the line");
      std::memcpy(input, lf + 1, end);
      *lf = '\0';
      return line;
    }
    scanned = size;
    if (size == capacity) {
      capacity *= 2;
      line = static_cast<char*>(std::realloc(line, capacity));
      if (!line) Fail("realloc");
    }
    ssize_t n = ::read(server, line + size, capacity - size);
    if (n <= 0) Fail("the connection ended");
    size += static_cast<size_t>(n);
  }
}

// The line that tandrelclient reports the answer `line` with when it is no
// number, written from where the line lies.
void ReportLongAnswer(char* line, size_t length) {
  if (std::strncmp(line, "ok=", 3) != 0) Fail("no ok=");
  static char head[] = "tandrel::NumberFormatException: For input string: \"";
  static char tail[] = "\"\n";
  iovec parts[] = {{head, sizeof head - 1}, {line + 3, length - 3}, {tail, sizeof tail - 1}};
  const size_t size = sizeof head - 1 + length - 3 + sizeof tail - 1;
  if (::writev(STDERR_FILENO, parts, 3) != static_cast<ssize_t>(size)) Fail("write");
}

// One listen whose DONE event may carry a msisdn of any length, then the hang-up.
void LongEvent(bool verbose) {
  SendLine("listen 7");
  size_t length;
  char* msisdn = ReadLongLine(length);
  if (std::strncmp(msisdn, "msisdn=", 7) != 0) Fail("no msisdn");
  Expect("called_msisdn=");
  Expect("id=");
  if (std::atoi(Expect("type=")) != 3) Fail("not DONE");
  int job = std::atoi(Expect("jobid="));
  Expect("tone=");
  Expect("reason=");
  Expect("ok");
  if (verbose) {
    char head[64];
    int n = std::snprintf(head, sizeof head, "INFO - Event: DONE job=%d msisdn=", job);
    msisdn[length] = '\n';
    iovec parts[] = {{head, static_cast<size_t>(n)}, {msisdn + 7, length - 6}};
    if (::writev(STDOUT_FILENO, parts, 2) != static_cast<ssize_t>(n + length - 6)) Fail("write");
  }
  std::free(msisdn);
  SendLine("hangup");
  Expect("ok");
}

// Listens until an event ends the call, as tandrelclient does for "call" and
// "play".
void FollowCall(bool verbose) {
  for (;;) {
    SendLine("listen 7");
    const char* msisdn = Expect("msisdn=");
    char caller[256];
    std::snprintf(caller, sizeof caller, "%s", msisdn);
    Expect("called_msisdn=");
    Expect("id=");
    int type = std::atoi(Expect("type="));
    int job = std::atoi(Expect("jobid="));
    int tone = std::atoi(Expect("tone="));
    int reason = std::atoi(Expect("reason="));
    Expect("ok");
    if (verbose) {
      char text[512];
      int n;
      switch (type) {
        case 1:
          n = std::snprintf(text, sizeof text, "INFO - Event: HANGUP reason=%d msisdn=%s\n", reason,
                            caller);
          break;
        case 3:
          n = std::snprintf(text, sizeof text, "INFO - Event: DONE job=%d msisdn=%s\n", job,
                            caller);
          break;
        case 4:
          n = std::snprintf(text, sizeof text, "INFO - Event: DIALTONE tone=%c msisdn=%s\n", tone,
                            caller);
          break;
        default:
          n = std::snprintf(text, sizeof text, "INFO - Event: %s msisdn=%s\n",
                            type == 0   ? "TIMEOUT"
                            : type == 2 ? "INCOMING"
                            : type == 5 ? "CONNECTED"
                                        : "*UNKNOWN*",
                            caller);
          break;
      }
      if (::write(STDOUT_FILENO, text, static_cast<size_t>(n)) != n) Fail("write");
    }
    if (type == 1) return;
    if (type == 3) {
      SendLine("hangup");
      Expect("ok");
      return;
    }
  }
}

// Reads the first `size` bytes of the file into `buffer`.
void ReadInto(int file, char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(file, buffer + done, size - done);
    if (n <= 0) Fail("read");
    done += static_cast<size_t>(n);
  }
}

void SendBody(int file, size_t size, const char* sender) {
  if (std::strcmp(sender, "stream") == 0) {
    static char piece[kStreamPiece];
    for (size_t left = size; left > 0;) {
      ssize_t n = ::read(file, piece, left < sizeof piece ? left : sizeof piece);
      if (n <= 0) Fail("read");
      SendAll(piece, static_cast<size_t>(n));
      left -= static_cast<size_t>(n);
    }
    return;
  }
  char* buffer;
  if (std::strcmp(sender, "populate") == 0) {
    // Huge pages need the buffer aligned to one; the slack is never touched.
    // Only whole huge pages are advised, so the buffer takes no more memory
    // than its size.
    void* map = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) Fail("mmap");
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(map) + kHugePage - 1) / kHugePage * kHugePage;
    buffer = reinterpret_cast<char*>(aligned);
    ::madvise(buffer, size / kHugePage * kHugePage, MADV_HUGEPAGE);
    ::madvise(buffer, size, MADV_POPULATE_WRITE);
  } else {
    buffer = static_cast<char*>(std::malloc(size ? size : 1));
  }
  ReadInto(file, buffer, size);
  SendAll(buffer, size);
}

void Upload(const char* path, const char* sender) {
  const char* name = std::strrchr(path, '/');
  name = name ? name + 1 : path;
  int file = ::open(path, O_RDONLY);
  struct stat status;
  if (file < 0 || ::fstat(file, &status) != 0) Fail("open");
  const size_t size = static_cast<size_t>(status.st_size);
  char line[512];
  std::snprintf(line, sizeof line, "put %s %zu", name, size);
  SendLine(line);
  SendBody(file, size, sender);
  Expect("ok");
  std::snprintf(line, sizeof line, "play %s", name);
  SendLine(line);
  Expect("ok=");
  std::snprintf(line, sizeof line, "del %s", name);
  SendLine(line);
  Expect("ok");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4)
    Fail(
        "usage: PORT NUMBER call [verbose|resolve] | PORT NUMBER line | "
        "PORT NUMBER event [verbose] | "
        "PORT NUMBER whole|populate|stream FILE");
  const bool call = std::strcmp(argv[3], "call") == 0;
  const bool longAnswer = std::strcmp(argv[3], "line") == 0;
  const bool longEvent = std::strcmp(argv[3], "event") == 0;
  const char* option = argc > 4 ? argv[4] : "";
  const bool upload = !call && !longAnswer && !longEvent;
  Connect(std::atoi(argv[1]), upload || (call && std::strcmp(option, "resolve") == 0));
  if (longAnswer) {
    SendCall(argv[2]);
    size_t length;
    char* line = ReadLongLine(length);
    ReportLongAnswer(line, length);
    std::free(line);
    return 0;
  }
  Call(argv[2]);
  if (longEvent) {
    LongEvent(std::strcmp(option, "verbose") == 0);
  } else if (call) {
    FollowCall(std::strcmp(option, "verbose") == 0);
  } else {
    if (argc < 5) Fail("no file");
    Upload(argv[4], argv[3]);
    FollowCall(false);
  }
  return 0;
}
