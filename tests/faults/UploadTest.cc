// The upload at its limits: a file of 1 GiB reaches the server byte for
// byte, and a file that is gone or can no longer be read when the upload
// comes (it passed the run's check a moment before), or cannot be held in
// memory, ends the run with the upload's error line instead of a hang or a
// crash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Fd.h"
#include "sim/ServerThread.h"
#include "sim/StopSignal.h"
#include "sim/Stream.h"
#include "sim/WaitFailure.h"
#include "tests/support/Console.h"
#include "tests/support/HangGuard.h"
#include "tests/support/Run.h"
#include "tests/support/ScratchDir.h"

namespace tandrel::e2e {
namespace {

using namespace std::chrono_literals;

constexpr size_t kBlock = size_t{1} << 20;

// Blocks are hashed whole, so that the file's writer and the server, which
// see the bytes in different pieces, hash alike; the running value depends on
// the order of the blocks.
uint64_t AddBlock(uint64_t hash, std::string_view block) {
  return (hash ^ std::hash<std::string_view>()(block)) * 1099511628211u;
}

// A server for the upload's road, one connection: it greets, answers
// "call" with "ok=0", takes the body of "put" a block at a time, answers
// "play" with "ok=1" and "del" with "ok", and a listen with a HANGUP event.
// Any other line, a wait that runs out, or the end of the connection ends it;
// all but the end of the connection between two lines are reported, with
// their cause. Each wait is bounded by guard::kPeerStep, but the one for the
// line after "call" (see serve()). `onConnect` runs on the server's thread
// between the accept and the greeting.
class UploadServer {
 public:
  struct Report {
    std::vector<std::string> lines;  // the command lines, in order
    uint64_t bodySize = 0;
    uint64_t bodyHash = 0;
    std::string error;  // empty when the client kept to the road
  };

  explicit UploadServer(std::function<void()> onConnect) : onConnect_(std::move(onConnect)) {}

  std::string port() const { return std::to_string(server_.port()); }

  // Waits for the end of the connection.
  Report finish() {
    server_.join();
    return report_;
  }

 private:
  void serve(sim::Fd socket, const sim::StopSignal& stop) {
    if (!socket) {
      report_.error =
          "no client connected within " + std::to_string(guard::kPeerStep.count()) + " ms";
      return;
    }
    onConnect_();
    sim::Stream stream(std::move(socket), stop);
    if (!send(stream, "open=1\n", "the greeting")) return;
    std::chrono::milliseconds wait = guard::kPeerStep;
    for (std::string after = "the greeting", line;; after = '"' + line + '"') {
      line.clear();
      const sim::Stream::Status status = stream.readLine(line, sim::Clock::now() + wait);
      // The client ends its road by closing the connection.
      if (status == sim::Stream::Status::kClosed && line.empty()) return;
      if (status != sim::Stream::Status::kOk) {
        report_.error =
            sim::WaitFailure(status, wait, "waiting for the line after " + after, stream.error());
        return;
      }
      report_.lines.push_back(line);
      wait = guard::kPeerStep;
      std::string answer;
      if (line.starts_with("call ")) {
        answer = "ok=0\n";
        // The client reads the whole file after this answer and before it
        // sends "put": on a busy machine 1 GiB takes longer than a step.
        wait = guard::kLongRun;
      } else if (line.starts_with("play ")) {
        answer = "ok=1\n";
      } else if (line.starts_with("put ")) {
        if (!takeBody(stream, line)) return;
        answer = "ok\n";
      } else if (line.starts_with("del ")) {
        answer = "ok\n";
      } else if (line == "listen 7") {
        answer = Block(1);
      } else {
        report_.error = "unexpected line \"" + line + "\"";
        return;
      }
      if (!send(stream, answer, "the answer to \"" + line + "\"")) return;
    }
  }

  // False, with the error reported, when the write ran out or failed; a
  // client that has gone shows at the next read.
  bool send(sim::Stream& stream, const std::string& bytes, const std::string& what) {
    const sim::Stream::Status status = stream.write(bytes, sim::Clock::now() + guard::kPeerStep);
    if (status == sim::Stream::Status::kOk || status == sim::Stream::Status::kClosed) return true;
    report_.error = sim::WaitFailure(status, guard::kPeerStep, "sending " + what, stream.error());
    return false;
  }

  // The body follows its line at once, as the client has read the whole
  // file by then.
  bool takeBody(sim::Stream& stream, const std::string& line) {
    const uint64_t size = std::stoull(line.substr(line.rfind(' ') + 1));
    std::string block;
    while (report_.bodySize < size) {
      block.clear();
      const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, size - report_.bodySize));
      const sim::Stream::Status status =
          stream.readExact(want, block, sim::Clock::now() + guard::kPeerStep);
      if (status != sim::Stream::Status::kOk) {
        report_.error = sim::WaitFailure(status, guard::kPeerStep,
                                         "taking the body of \"" + line + "\" at byte " +
                                             std::to_string(report_.bodySize + block.size()),
                                         stream.error());
        return false;
      }
      report_.bodyHash = AddBlock(report_.bodyHash, block);
      report_.bodySize += want;
    }
    return true;
  }

  std::function<void()> onConnect_;
  Report report_;
  // Last: its thread uses the rest.
  sim::ServerThread server_{
      sim::Clock::now() + guard::kPeerStep,
      [this](sim::Fd socket, const sim::StopSignal& stop) { serve(std::move(socket), stop); }};
};

// Writes `blocks` blocks of pseudo-random bytes, each marked with its
// number; the hash of what was written.
uint64_t WriteFile(const std::string& path, size_t blocks) {
  std::string block(kBlock, '\0');
  uint64_t state = 0x9e3779b97f4a7c15u;
  for (size_t i = 0; i < kBlock; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    block[i] = static_cast<char>(state >> 56);
  }
  const sim::Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  EXPECT_TRUE(file) << path;
  uint64_t hash = 0;
  for (size_t b = 0; b < blocks; ++b) {
    std::memcpy(block.data(), &b, sizeof b);
    hash = AddBlock(hash, block);
    for (std::string_view rest = block; !rest.empty();) {
      const ssize_t n = ::write(file.get(), rest.data(), rest.size());
      if (n <= 0) {
        ADD_FAILURE() << "write " << path;
        return hash;
      }
      rest.remove_prefix(static_cast<size_t>(n));
    }
  }
  return hash;
}

TEST(Upload, OneGibibyteArrivesByteForByte) {
  constexpr size_t kBlocks = 1024;
  ScratchDir dir;
  const uint64_t hash = WriteFile(dir.path() + "/big.wav", kBlocks);
  UploadServer server([] {});
  const RunResult run = e2e::Run({"-p", server.port(), "-a", "play", "-n", "123", "-f", "big.wav"},
                                 {.directory = dir.path(), .limit = guard::kLongRun});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  const UploadServer::Report report = server.finish();
  EXPECT_EQ(report.error, "");
  EXPECT_EQ(report.lines, std::vector<std::string>({"call 123 60", "put big.wav 1073741824",
                                                    "play big.wav", "del big.wav", "listen 7"}));
  EXPECT_EQ(report.bodySize, kBlocks * kBlock);
  EXPECT_EQ(report.bodyHash, hash);
}

struct Change {
  std::string name;
  std::function<void(const std::string& path)> make;  // applied to the checked file
  bool rootStillReads = false;  // root may read every file, so the case cannot be made there
};

void PrintTo(const Change& change, std::ostream* os) { *os << change.name; }

class ChangedBeforeUploadTest : public ::testing::TestWithParam<Change> {};

TEST_P(ChangedBeforeUploadTest, EndsWithTheUploadsErrorLine) {
  if (GetParam().rootStillReads && ::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  ScratchDir dir;
  dir.add({.name = "a.wav", .bytes = "abc"});
  const std::string path = dir.path() + "/a.wav";
  // The client connects only after its check of the file, and uploads only
  // after the greeting: in between the file changes.
  UploadServer server([&] { GetParam().make(path); });
  const RunResult run = e2e::Run({"-p", server.port(), "-a", "play", "-n", "123", "-f", "a.wav"},
                                 {.directory = dir.path()});
  EXPECT_EQ(run.err, "ERROR - IOException occured while transfering file a.wav\n");
  EXPECT_EQ(run.status, 255);
  const UploadServer::Report report = server.finish();
  EXPECT_EQ(report.error, "");
  EXPECT_EQ(report.lines, std::vector<std::string>({"call 123 60"}));
}

// A body that cannot be held in memory is refused before its line goes, as
// an upload that failed; the connection sees nothing of it.
TEST(Upload, BodyBeyondTheMemoryLimitSendsNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space limit";
#endif
  ScratchDir dir;
  dir.add({.name = "a.wav", .bytes = "abc"});
  ASSERT_EQ(::truncate((dir.path() + "/a.wav").c_str(), 1000000000), 0);
  UploadServer server([] {});
  const RunResult run =
      e2e::Run({"-c", "ulimit -v 400000 && exec \"$0\" \"$@\"", TANDREL_CLIENT_BINARY, "-p",
                server.port(), "-a", "play", "-n", "123", "-f", "a.wav"},
               {.program = "/bin/sh", .directory = dir.path()});
  EXPECT_EQ(run.err, "ERROR - IOException occured while transfering file a.wav\n");
  EXPECT_EQ(run.status, 255);
  const UploadServer::Report report = server.finish();
  EXPECT_EQ(report.error, "");
  EXPECT_EQ(report.lines, std::vector<std::string>({"call 123 60"}));
}

const Change kChanges[] = {
    {"Removed", [](const std::string& path) { std::filesystem::remove(path); }},
    {"BecameDirectory",
     [](const std::string& path) {
       std::filesystem::remove(path);
       std::filesystem::create_directory(path);
     }},
    // Opening a FIFO for reading waits for a writer, which never comes.
    {"BecameFifo",
     [](const std::string& path) {
       std::filesystem::remove(path);
       EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
     }},
    {"BecameTooLargeToAnnounce",
     [](const std::string& path) { EXPECT_EQ(::truncate(path.c_str(), off_t{1} << 31), 0); }},
    {"BecameUnreadable", [](const std::string& path) { EXPECT_EQ(::chmod(path.c_str(), 0), 0); },
     true},
};

INSTANTIATE_TEST_SUITE_P(File, ChangedBeforeUploadTest, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tandrel::e2e
