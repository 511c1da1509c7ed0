// Micro-benchmarks of the client's inner pieces, one each, so that a
// regression in one of them shows alone: reading an answer line, the number
// rule, the event block (a whole listen, and the event's text form) and the
// option parser. Each also shows its heap allocations per iteration
// ("allocs"), counted by the operator new of this program.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "cli/OptionParser.h"
#include "client/CapiEvent.h"
#include "client/LineReader.h"
#include "client/Numbers.h"
#include "client/SimpleCapi.h"
#include "sim/Errno.h"
#include "sim/EventBlock.h"
#include "sim/Fd.h"
#include "sim/ServerThread.h"
#include "sim/StopSignal.h"

namespace {

using tandrel::sim::ThrowErrno;

std::atomic<uint64_t> allocations{0};

}  // namespace

// Kept out of line: inlined next to each other, they make g++ 12 take the
// free() of the one for a mismatch with the other.
[[gnu::noinline]] void* operator new(size_t size) {
  ++allocations;
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, size_t) noexcept { std::free(memory); }

namespace {

// Counts the allocations from its making to report(), per iteration.
class Allocations {
 public:
  Allocations() : start_(allocations.load()) {}
  void report(benchmark::State& state) const {
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations.load() - start_),
                                                  benchmark::Counter::kAvgIterations);
  }

 private:
  uint64_t start_;
};

const std::string kBlock = tandrel::sim::EventBlock(
    {.msisdn = "+49 30 1234567", .called = "1234567", .id = "12", .type = "5"});

// `text` repeated until the result holds about `size` bytes.
std::string Repeated(std::string_view text, size_t size) {
  std::string chunk;
  while (chunk.size() + text.size() <= size) chunk += text;
  return chunk;
}

// The lines of an event block through LineReader, fed from a pipe a chunk
// at a time: each chunk is written only once the reader has taken the one
// before, so the reader never waits and one write and one read serve about
// two thousand lines.
void BM_ReadAnswerLine(benchmark::State& state) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) ThrowErrno("pipe2");
  tandrel::sim::Fd in(ends[0]), out(ends[1]);
  const std::string chunk = Repeated(kBlock, 32 * 1024);
  const size_t linesPerChunk = chunk.size() / kBlock.size() * 8;
  tandrel::LineReader reader(in.get());
  std::string line;
  size_t left = 0;
  const Allocations counted;
  for (auto _ : state) {
    if (left == 0) {
      if (::write(out.get(), chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) {
        ThrowErrno("write");
      }
      left = linesPerChunk;
    }
    reader.readLine(line);
    benchmark::DoNotOptimize(line.data());
    --left;
  }
  counted.report(state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadAnswerLine);

void BM_NumberRule(benchmark::State& state) {
  const std::vector<std::string> numbers = {"0", "7", "1234567", "-2147483648"};
  size_t i = 0;
  const Allocations counted;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tandrel::ParseInt32(numbers[i++ & 3]));
  }
  counted.report(state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumberRule);

// A server on 127.0.0.1 that greets once, then sends event blocks as fast as
// the client takes them and drains the client's "listen" lines, so that a
// listen never waits for the server. It stops with the object.
class BlockServer {
 public:
  uint16_t port() const { return server_.port(); }

 private:
  static void serve(tandrel::sim::Fd client, const tandrel::sim::StopSignal& stop) {
    if (!client) return;
    const std::string greeting = "open=1\n";
    const std::string chunk = Repeated(kBlock, 64 * 1024);
    std::string pending = greeting + chunk;
    size_t sent = 0;
    char drain[64 * 1024];
    while (!stop.fired()) {
      pollfd p{client.get(), POLLIN | POLLOUT, 0};
      if (::poll(&p, 1, 100) < 0 && errno != EINTR) return;
      if (p.revents & (POLLERR | POLLHUP)) return;
      if (p.revents & POLLIN) {
        if (::recv(client.get(), drain, sizeof drain, 0) == 0) return;
      }
      if (p.revents & POLLOUT) {
        const ssize_t n =
            ::send(client.get(), pending.data() + sent, pending.size() - sent, MSG_NOSIGNAL);
        if (n > 0) sent += static_cast<size_t>(n);
        if (sent == pending.size()) {
          pending = chunk;
          sent = 0;
        }
      }
    }
  }

  tandrel::sim::ServerThread server_{tandrel::sim::kNoDeadline, serve};
};

// One whole listen: the command line out, the eight lines in, the event made.
void BM_EventBlock(benchmark::State& state) {
  BlockServer server;
  tandrel::SimpleCapi capi("127.0.0.1", server.port());
  const Allocations counted;
  for (auto _ : state) {
    tandrel::CapiEvent event = capi.listen(7);
    benchmark::DoNotOptimize(event.type);
  }
  counted.report(state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventBlock);

// The text form that verbose mode logs for each event.
void BM_EventText(benchmark::State& state) {
  tandrel::CapiEvent event;
  event.type = tandrel::CapiEvent::CAPI_EVENT_DIALTONE;
  event.tone = '#';
  event.msisdn = "+49 30 1234567";
  const Allocations counted;
  for (auto _ : state) {
    std::string text = event.toString();
    benchmark::DoNotOptimize(text.data());
  }
  counted.report(state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventText);

// The front end's table and a typical command line of "play".
void BM_OptionParser(benchmark::State& state) {
  tandrel::OptionTable table;
  table.add({"h", "help", false, "", "print this message"});
  table.add({"v", "verbose", false, "", "show extended status messages"});
  table.add({"a", "action", true, "action", "specifies action to perform"});
  table.add({"n", "number", true, "nr", "number to call"});
  table.add({"f", "file", true, "file", "played to callee"});
  table.add({"p", "port", true, "port", "port velkord is listening on"});
  table.add({"s", "server", true, "server", "address of velkord"});
  table.add({"t", "timeout", true, "s", "number of seconds to wait for an answer while calling"});
  const std::vector<std::string> args = {
      "-v", "-a", "play", "-n", "+49 30 1234567", "-f", "greeting.wav", "--port", "7474",
  };
  const Allocations counted;
  for (auto _ : state) {
    tandrel::ParseResult result = tandrel::ParseCommandLine(table, args);
    benchmark::DoNotOptimize(result.has("v"));
  }
  counted.report(state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OptionParser);

}  // namespace

BENCHMARK_MAIN();
