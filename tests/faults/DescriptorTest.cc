// A SimpleCapi whose construction fails, and an upload that fails, leave no
// descriptor of theirs open: a caller that keeps trying must not run out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "client/Failures.h"
#include "client/SimpleCapi.h"
#include "tests/support/LocalPort.h"
#include "tests/support/Peer.h"
#include "tests/support/ScratchDir.h"

namespace tandrel {
namespace {

using e2e::Entry;
using e2e::Peer;

// Every open descriptor of this process and what it names.
std::map<int, std::string> OpenDescriptors() {
  // Each entry under /proc/<pid>/fd is a symbolic link whose target names what the descriptor
  // refers to, so two listings can be compared by number and by target.
  const std::string listing = "/proc/" + std::to_string(::getpid()) + "/fd";
  std::map<int, std::string> open;
  for (const auto& entry : std::filesystem::directory_iterator(listing)) {
    std::error_code error;
    // The overload with an error code does not throw: an entry that cannot be read is set aside
    // instead of ending the test.
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    // The listing's own descriptor comes and goes with each listing.
    if (!error && target != listing) open[std::stoi(entry.path().filename())] = target;
  }
  return open;
}

// The kind of failure that `action` raised, or "none".
std::string FailureOf(const std::function<void()>& action) {
  try {
    // Only tandrel::Failure is caught here; any other exception leaves this function and fails the
    // test.
    action();
  } catch (const Failure& failure) {
    return failure.kind();
  }
  return "none";
}

// One way for the client's construction to fail, with the failure kind it must raise.
struct FailedStart {
  std::string name;
  std::function<void(Peer&)> server;  // none: no server at all
  std::string host;
  std::string failure;
};

void PrintTo(const FailedStart& start, std::ostream* os) { *os << start.name; }

class FailedStartTest : public ::testing::TestWithParam<FailedStart> {};

TEST_P(FailedStartTest, LeavesNoDescriptorOpen) {
  const FailedStart& start = GetParam();
  // The snapshot is taken before the refusing port and the peer exist, so both live in the inner
  // scope and must have released their own descriptors before the second listing.
  const auto before = OpenDescriptors();
  {
    const e2e::LocalPort refusing(e2e::LocalPort::Mode::kRefusing);
    Peer peer;
    // Without a server the client is sent to the refusing port, which gives Refused; the unknown
    // host fails whichever port it is given.
    int32_t port = std::stoi(refusing.port());
    if (start.server) {
      start.server(peer);
      peer.start();
      port = std::stoi(peer.port());
    }
    // The SimpleCapi is built and dropped inside the lambda, so whatever its constructor opened
    // must already be closed when it throws.
    EXPECT_EQ(FailureOf([&] { SimpleCapi capi(start.host, port); }), start.failure);
    if (start.server) {
      EXPECT_EQ(peer.end().error, "");
    }
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

// Each server lambda answers in place of a well-formed greeting.
const FailedStart kFailedStarts[] = {
    {"Refused", nullptr, "127.0.0.1", "tandrel::IOException"},
    {"UnknownHost", nullptr, "bad..host", "tandrel::UnknownHostException"},
    {"NoLineFree", [](Peer& p) { p.send("error: busy\n"); }, "127.0.0.1",
     "tandrel::NoLineFreeException"},
    {"EndsBeforeGreeting", [](Peer& p) { p.close(); }, "127.0.0.1", "tandrel::IOException"},
    {"GreetingOfWrongForm", [](Peer& p) { p.send("hello\n"); }, "127.0.0.1",
     "tandrel::IOException"},
    {"GreetingNotDecimal", [](Peer& p) { p.send("open=x\n"); }, "127.0.0.1",
     "tandrel::NumberFormatException"},
};

INSTANTIATE_TEST_SUITE_P(Client, FailedStartTest, ::testing::ValuesIn(kFailedStarts),
                         [](const auto& info) { return info.param.name; });

struct FailedPut {
  std::string name;
  Entry file;  // made as "a" in a scratch directory, unless its name is empty
  std::function<void(Peer&)> server;  // what follows the greeting
};

void PrintTo(const FailedPut& put, std::ostream* os) { *os << put.name; }

class FailedPutTest : public ::testing::TestWithParam<FailedPut> {};

TEST_P(FailedPutTest, LeavesNoDescriptorOpen) {
  const FailedPut& put = GetParam();
  e2e::ScratchDir dir;
  // An entry with an empty name leaves no "a" in the directory, which is the Missing case.
  if (!put.file.name.empty()) dir.add(put.file);
  Peer peer;
  // The greeting is queued before the case's exchanges so that construction succeeds and only the
  // put can fail.
  peer.greet();
  if (put.server) put.server(peer);
  peer.start();
  {
    SimpleCapi capi("127.0.0.1", std::stoi(peer.port()));
    // This listing comes after construction, so the connection's own socket appears in both and
    // only what put opens is checked.
    const auto before = OpenDescriptors();
    // "none" would mean the put succeeded; any failure kind passes.
    EXPECT_NE(FailureOf([&] { capi.put(dir.path() + "/a", "a"); }), "none");
    EXPECT_EQ(OpenDescriptors(), before);
  }
  EXPECT_EQ(peer.end().error, "");
}

// TooLargeToAnnounce asks for a sparse file of 1 << 31 = 2147483648 bytes, one more than the
// largest signed 32-bit value, without writing those bytes to disk.
const FailedPut kFailedPuts[] = {
    {"Missing", {}, nullptr},
    {"Directory", {.name = "a", .kind = Entry::Kind::kDirectory}, nullptr},
    {"TooLargeToAnnounce",
     {.name = "a", .size = off_t{1} << 31, .kind = Entry::Kind::kSparse},
     nullptr},
    {"Refused",
     {.name = "a", .bytes = "abc"},
     [](Peer& p) { p.expectLine("put a 3").expectBytes("abc").send("error: full\n"); }},
    {"ConnectionEnds",
     {.name = "a", .bytes = "abc"},
     [](Peer& p) { p.expectLine("put a 3").expectBytes("abc"); }},
};

INSTANTIATE_TEST_SUITE_P(Client, FailedPutTest, ::testing::ValuesIn(kFailedPuts),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tandrel
