/*
 * Tests put and get of SimpleCapi against a scripted server: each case tells the Conversation's
 * server which lines and bytes to expect and what to answer, runs the client calls through
 * Attempt, and compares their Outcomes. It then compares everything the server received, taken by
 * talk.finish(). Every conversation ends with a hangup exchange, so that text also proves that
 * nothing stray went on the wire before it. Local files come from a ScratchDir, or from sysfs and
 * procfs where the size that stat reports differs from what reading yields.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "client/SimpleCapi.h"
#include "tests/client/Conversation.h"
#include "tests/support/ScratchDir.h"

namespace tandrel {
namespace {

// One upload: the bytes of the local file, the remote name that goes into the put line, and the
// server's answer; the test expects each of the answers it uses ("ok", "OK", "ok=5", "okay") to
// come to Returned().
struct BodyCase {
  const char* what;
  std::string bytes;  // the local file
  std::string remoteName;
  std::string answer;
};

TEST(Put, SendsTheLineThenExactlyTheFilesBytes) {
  // The NUL case is built with an explicit length of 10, since a plain literal would stop at the
  // \0 and lose the "d" after it.
  const BodyCase cases[] = {
      {"every byte value", e2e::AllByteValues(), "all.bin", "ok\n"},
      {"empty file", "", "empty", "OK\n"},
      {"line ends and NUL inside", std::string("a\nb\rc\r\n\0d", 10), "my sound.wav", "ok=5\n"},
      {"ends with a line end", "text\n", "t", "okay\n"},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.what);
    const e2e::ScratchDir dir;
    const std::string file = dir.add({.name = "upload", .bytes = c.bytes});
    // The announced size is the byte count of the file, e.g. "put my sound.wav 10" for the NUL
    // case, with the remote name sent as given, space included.
    const std::string line = "put " + c.remoteName + " " + std::to_string(c.bytes.size());
    Conversation talk;
    talk.server().expectLine(line).expectBytes(c.bytes).send(c.answer).expectLine("hangup").send(
        "ok\n");
    EXPECT_EQ(Attempt([&] { return talk.client().put(file, c.remoteName), ""; }), Returned());
    EXPECT_EQ(Attempt([&] { return Hangup(talk.client()); }), Returned());
    // The body follows the line's "\n" at once and "hangup\n" follows its last byte, so the client
    // adds no terminator, even after a body ending in "\n".
    EXPECT_EQ(talk.finish(), line + "\n" + c.bytes + "hangup\n");
  }
}

TEST(Put, ErrorAnswerComesAfterTheWholeBody) {
  const e2e::ScratchDir dir;
  const std::string file = dir.add({.name = "abc", .bytes = "abc"});
  Conversation talk;
  talk.server()
      .expectLine("put f 3")
      .expectBytes("abc")
      .send("error: disk full\n")
      .expectLine("hangup")
      .send("ok\n");
  // The error answer is read only after the whole body has gone; its message is the text after
  // "error: ".
  EXPECT_EQ(Attempt([&] { return talk.client().put(file, "f"), ""; }), CommandFailed("disk full"));
  EXPECT_EQ(talk.attemptOnAnotherThread(Hangup), Returned());
  EXPECT_EQ(talk.finish(), "put f 3\nabchangup\n");
}

TEST(Put, LocalFileThatCannotBeSentSendsNothing) {
  const e2e::ScratchDir dir;
  using Kind = e2e::Entry::Kind;
  // Sparse files cost no disk: 2^31 = 2147483648 and 2^32 + 5 = 4294967301 bytes, both too large
  // for the put line, the second with 5 as its low 32 bits.
  const std::string twoGiB =
      dir.add({.name = "two", .size = off_t{1} << 31, .kind = Kind::kSparse});
  const std::string fourGiB =
      dir.add({.name = "four", .size = (off_t{1} << 32) + 5, .kind = Kind::kSparse});
  // Derived from a scratch path that exists, so its folder exists and only the file itself is
  // absent.
  const std::string missing = twoGiB + "-missing";
  const std::string directory = ::testing::TempDir();
  const struct {
    std::string path;
    Outcome outcome;
  } cases[] = {
      {missing, IOFailure(missing + ": No such file or directory")},
      {directory, IOFailure(directory + ": Is a directory")},
      {twoGiB, IOFailure(twoGiB + ": 2147483648 bytes are more than an upload can announce")},
      {fourGiB, IOFailure(fourGiB + ": 4294967301 bytes are more than an upload can announce")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Conversation talk;
    // The server expects only the hangup, so any put line or body from a failing put would break
    // the script.
    talk.server().expectLine("hangup").send("ok\n");
    // On a thread of its own: a client that wrongly sent gigabytes would
    // otherwise block in writing to a server that no longer reads.
    EXPECT_EQ(talk.attemptOnAnotherThread(
                  [path = c.path](SimpleCapi& capi) { return capi.put(path, "f"), ""; }),
              c.outcome);
    EXPECT_EQ(talk.attemptOnAnotherThread(Hangup), Returned());
    // A finish of just "hangup\n" shows that the failed put sent nothing.
    EXPECT_EQ(talk.finish(), "hangup\n");
  }
}

// Files whose length differs from what reading them yields stand in for a
// file that shrinks or grows between taking the size and reading it:
// sysfs reports a length of 4096 for a few bytes, procfs 0 for a whole text.
TEST(Put, SizeIsTakenOnceAndSetsTheBody) {
  const struct {
    std::string path;
    off_t length;
  } files[] = {{"/sys/devices/system/cpu/online", 4096}, {"/proc/version", 0}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.path);
    struct stat status;
    std::ifstream in(f.path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    // Skips unless stat gives the expected length and reading yields a nonempty content of another
    // length, for only then does the case test anything.
    if (::stat(f.path.c_str(), &status) != 0 || status.st_size != f.length || content.empty() ||
        content.size() == static_cast<size_t>(f.length)) {
      GTEST_SKIP() << f.path << " is not there or has another length";
    }
    // The expected body is the read content cut to the stat length or padded with NUL bytes up to
    // it: /proc/version gives "put f 0" and an empty body, the sysfs file its few bytes and then
    // NULs up to 4096.
    std::string body = content.substr(0, static_cast<size_t>(f.length));
    body.resize(static_cast<size_t>(f.length), '\0');
    const std::string line = "put f " + std::to_string(f.length);
    Conversation talk;
    talk.server().expectLine(line).expectBytes(body).send("ok\n").expectLine("hangup").send("ok\n");
    EXPECT_EQ(Attempt([&] { return talk.client().put(f.path, "f"), ""; }), Returned());
    EXPECT_EQ(Attempt([&] { return Hangup(talk.client()); }), Returned());
    EXPECT_EQ(talk.finish(), line + "\n" + body + "hangup\n");
  }
}

// get fails with CommandFailed at once, for empty and for ordinary arguments alike; only the
// hangup reaches the server.
TEST(Get, FailsAtOnceAndSendsNothing) {
  Conversation talk;
  talk.server().expectLine("hangup").send("ok\n");
  EXPECT_EQ(Attempt([&] { return talk.client().get("", ""), ""; }),
            CommandFailed("not implemented yet!"));
  EXPECT_EQ(talk.attemptOnAnotherThread([](SimpleCapi& c) { return c.get("a b", "/tmp/x"), ""; }),
            CommandFailed("not implemented yet!"));
  EXPECT_EQ(talk.attemptOnAnotherThread(Hangup), Returned());
  EXPECT_EQ(talk.finish(), "hangup\n");
}

}  // namespace
}  // namespace tandrel
