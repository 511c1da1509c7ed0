#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/SimpleCapi.h"
#include "sim/Escape.h"
#include "sim/EventBlock.h"
#include "sim/ServerThread.h"
#include "sim/StopSignal.h"
#include "sim/Stream.h"
#include "sim/WaitFailure.h"
#include "tests/client/Conversation.h"
#include "tests/support/HangGuard.h"
#include "tests/support/ScratchDir.h"

namespace tandrel {
namespace {

using namespace std::chrono_literals;

// The upload body of the calls numbered `number`: one per thread, so that a
// body cut by another thread's command shows.
std::string BodyFor(int number) { return std::string(100 + number / 1000, 'a' + number / 1000); }

// A server for one connection that greets, then answers every command that
// carries a number N with that number: "call_nonblock N" and "beep N" with
// "ok=N", "listen N" with an event whose id is N, "put N <size>" (whose body
// must be BodyFor(N)) with "ok". It keeps every line it cannot answer so.
// Each wait is bounded, so a client that stops talking only ends the server,
// and a wait that runs out is reported with its cause.
class EchoServer {
 public:
  struct Report {
    int answered = 0;
    std::vector<std::string> malformed;  // the lines that had the wrong form
    std::string error;                   // why the server ended before the client closed, or ""
  };

  uint16_t port() const { return server_.port(); }

  // Waits until the client has gone.
  Report finish() {
    server_.join();
    return report_;
  }

 private:
  // The answer to `line`, "" when it has the wrong form.
  std::string answer(sim::Stream& stream, const std::string& line) {
    const size_t blank = line.find(' ');
    const std::string word = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
    const std::string number = rest.substr(0, rest.find(' '));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return "";
    if (word == "put") {
      const std::string body = BodyFor(std::stoi(number));
      std::string got;
      const sim::Stream::Status status =
          stream.readExact(body.size(), got, sim::Clock::now() + guard::kPeerStep);
      if (status != sim::Stream::Status::kOk) {
        fail(stream, status, "taking the body of \"" + line + "\"");
        return "";
      }
      return rest == number + " " + std::to_string(body.size()) && got == body ? "ok\n" : "";
    }
    if (rest != number) return "";
    if (word == "call_nonblock" || word == "beep") return "ok=" + number + "\n";
    if (word == "listen") {
      return sim::EventBlock({.id = number});
    }
    return "";
  }

  void fail(const sim::Stream& stream, sim::Stream::Status status, const std::string& what) {
    report_.error = sim::WaitFailure(status, guard::kPeerStep, what, stream.error());
  }

  // Whether to go on: a write that ran out or failed is reported; a client
  // that has gone shows at the next read.
  bool send(sim::Stream& stream, const std::string& bytes) {
    const sim::Stream::Status status = stream.write(bytes, sim::Clock::now() + guard::kPeerStep);
    if (status == sim::Stream::Status::kOk || status == sim::Stream::Status::kClosed) return true;
    fail(stream, status, "sending \"" + sim::Escape(bytes) + "\"");
    return false;
  }

  void run(sim::Fd socket, const sim::StopSignal& stop) {
    if (!socket) {
      report_.error =
          "no client connected within " + std::to_string(guard::kPeerStep.count()) + " ms";
      return;
    }
    sim::Stream stream(std::move(socket), stop);
    if (!send(stream, "open=1\n")) return;
    for (std::string line;; line.clear()) {
      const sim::Stream::Status status =
          stream.readLine(line, sim::Clock::now() + guard::kPeerStep);
      // The client ends by closing the connection.
      if (status == sim::Stream::Status::kClosed && line.empty()) return;
      if (status != sim::Stream::Status::kOk) {
        fail(stream, status,
             "waiting for a line after " + std::to_string(report_.answered) + " answers");
        return;
      }
      std::string reply = answer(stream, line);
      if (!report_.error.empty()) return;
      if (reply.empty()) {
        report_.malformed.push_back(line);
        reply = "error: malformed\n";
      } else {
        ++report_.answered;
      }
      if (!send(stream, reply)) return;
    }
  }

  Report report_;
  // Last: its thread uses the rest.
  sim::ServerThread server_{
      sim::Clock::now() + guard::kPeerStep,
      [this](sim::Fd socket, const sim::StopSignal& stop) { run(std::move(socket), stop); }};
};

TEST(Sharing, ThreadsNeverInterleaveOnTheWire) {
  constexpr int kThreads = 8;
  constexpr int kCalls = 200;
  EchoServer server;
  const e2e::ScratchDir dir;
  std::vector<std::string> uploads;
  for (int t = 1; t <= kThreads; ++t) {
    uploads.push_back(dir.add({.name = std::to_string(t), .bytes = BodyFor(t * 1000)}));
  }
  // Each kind of exchange, with what it must come to for the number N.
  const std::function<Outcome(SimpleCapi&, int)> exchanges[] = {
      [](SimpleCapi& capi, int n) {
        return Attempt([&] { return std::to_string(capi.call_nonblock(std::to_string(n))); });
      },
      [](SimpleCapi& capi, int n) {
        return Attempt([&] { return capi.beep(std::to_string(n)), std::to_string(n); });
      },
      [](SimpleCapi& capi, int n) {
        return Attempt([&] { return std::to_string(capi.listen(n).id); });
      },
      [&](SimpleCapi& capi, int n) {
        return Attempt(
            [&] { return capi.put(uploads[n / 1000 - 1], std::to_string(n)), std::to_string(n); });
      },
  };
  std::mutex mutex;
  std::vector<std::string> wrong;  // guarded by mutex
  {
    SimpleCapi capi("127.0.0.1", server.port());
    std::vector<std::thread> threads;
    for (int t = 1; t <= kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kCalls; ++i) {
          // Every call has its own number, so an answer that reached the
          // wrong caller shows.
          const int n = t * 1000 + i;
          // Uploads are few: each waits for the server's delayed ACK of its
          // command line before its body leaves.
          const size_t kind = i % 100 == 99 ? 3 : (t + i) % 3;
          Outcome outcome = exchanges[kind](capi, n);
          if (outcome != Returned(std::to_string(n))) {
            std::lock_guard lock(mutex);
            wrong.push_back(std::to_string(n) + " came to " + ::testing::PrintToString(outcome));
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  const EchoServer::Report report = server.finish();
  EXPECT_EQ(report.error, "");
  EXPECT_EQ(wrong, std::vector<std::string>());
  EXPECT_EQ(report.malformed, std::vector<std::string>());
  EXPECT_EQ(report.answered, kThreads * kCalls);
}

// Whether thread `tid` of this process is blocked in read(2) just now.
bool InRead(pid_t tid) {
  std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  return static_cast<bool>(syscall >> number) && number == SYS_read;
}

TEST(Sharing, ConnectTakesTheLineNumbersUnderItsLock) {
  if (!std::ifstream("/proc/self/task/" + std::to_string(::gettid()) + "/syscall")) {
    GTEST_SKIP() << "cannot see what a thread waits in";
  }
  Conversation talk;
  talk.server()
      .expectLine("set msisdn 12")
      .pause(200ms)
      .send("ok=12\n")
      .expectLine("connect 12 12")
      .send("ok\n");
  SimpleCapi& capi = talk.client();
  std::atomic<pid_t> setter{0};
  Outcome set;
  std::thread thread([&] {
    setter = ::gettid();
    set = Attempt([&] { return capi.setMSISDN("12"), ""; });
  });
  for (int i = 0; i < 5000 && !(setter != 0 && InRead(setter)); ++i) {
    std::this_thread::sleep_for(1ms);
  }
  // setMSISDN holds the lock until its answer: a connect that comes now must
  // wait for it and then send the line number that the answer set.
  EXPECT_EQ(Attempt([&] { return capi.connect(capi, capi), ""; }), Returned());
  thread.join();
  EXPECT_EQ(set, Returned());
  EXPECT_EQ(talk.finish(), "set msisdn 12\nconnect 12 12\n");
}

}  // namespace
}  // namespace tandrel
