// The scripted peer that every test of the project relies on, and the script
// files of velkord-sim that drive it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "sim/Escape.h"
#include "sim/Script.h"
#include "sim/ScriptedPeer.h"
#include "tests/sim/LoopbackClient.h"
#include "tests/support/ScratchDir.h"

namespace tandrel::sim {
namespace {

using std::chrono::milliseconds;
using test::LoopbackClient;

// A greet(3) sends "open=3\n", and expectLine() adds the LF to its text. The peer serves one
// connection, and received keeps every byte, including those sent after the last step.
TEST(ScriptedPeerTest, RunsTheScriptAndKeepsEveryByteTheClientSent) {
  const std::string body = e2e::AllByteValues();
  ScriptedPeer peer;
  peer.greet(3).expectLine("put a b.wav 256").expectBytes(body).send("ok\n").expectLine("listen 7");
  peer.start();
  {
    LoopbackClient client(peer.port());
    EXPECT_EQ(client.readLine(), "open=3\n");
    // While the first client is connected, a second connection attempt throws.
    EXPECT_THROW(LoopbackClient second(peer.port()), std::runtime_error) << "one connection only";
    client.send("put a b.wav 256\n" + body);
    EXPECT_EQ(client.readLine(), "ok\n");
    // These bytes come after the script's last step, and they must still appear in received once
    // the client closes at the end of the block.
    client.send("listen 7\nafter the script");
  }
  ScriptedPeer::Result result = peer.finish();
  EXPECT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.received, "put a b.wav 256\n" + body + "listen 7\nafter the script");
}

// Each case greets (step 1), fails at step 2, and has a step 3 send that must never reach the
// client, because a fault ends the connection at once.
TEST(ScriptedPeerTest, ReportsAFaultAndEndsTheConnectionAtOnce) {
  const std::string longBody(300, 'a');
  std::string longWrong = longBody;
  // Only byte 200 differs. The error quotes 100 bytes of the expected body, with ellipses on both
  // sides, and the last 20 received bytes up to the wrong 'b'.
  longWrong[200] = 'b';
  struct Case {
    const char* name;
    void (*step)(ScriptedPeer&, const std::string&);
    std::string expected;
    std::string sent;
    bool endsSending;
    std::string error;
  };
  auto line = [](ScriptedPeer& p, const std::string& s) { p.expectLine(s); };
  auto bytes = [](ScriptedPeer& p, const std::string& s) { p.expectBytes(s); };
  const Case cases[] = {
      {"line cut short", line, "call 1 60", "call 1 6\n", false,
       R"(step 2: expected "call 1 60\n", got "call 1 6\n")"},
      {"other line", line, "listen 7", "hangup\n", false,
       R"(step 2: expected "listen 7\n", got "hangup\n")"},
      {"raw bytes", bytes, std::string("\0\1\2", 3), std::string("\0\1\3", 3), false,
       R"(step 2: expected "\x00\x01\x02", got "\x00\x01\x03")"},
      {"deep in a long body", bytes, longBody, longWrong, false,
       "step 2: expected ...\"" + std::string(100, 'a') + "\"..., got ...\"" +
           std::string(20, 'a') + "b\""},
      {"client ends early", line, "hangup", "hang", true,
       R"(step 2: connection closed while expecting "hangup\n", got "hang")"},
      {"client silent", line, "hangup", "", false,
       R"(step 2: timed out after 200 ms while expecting "hangup\n", got "")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    // The 200 ms step timeout keeps the silent case short and appears in its error text.
    peer.setStepTimeout(milliseconds(200)).greet();
    c.step(peer, c.expected);
    peer.send("never sent\n");
    peer.start();
    LoopbackClient client(peer.port());
    EXPECT_EQ(client.readLine(), "open=1\n");
    client.send(c.sent);
    // Shutting down the write side lets the peer see the end in the middle of a line, so the
    // connection closes instead of the step timing out.
    if (c.endsSending) client.shutdownWrite();
    EXPECT_EQ(client.readToEnd(), "") << "the client must see the end, and nothing more";
    ScriptedPeer::Result result = peer.finish();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
    // Even on a fault, received holds exactly what the client sent.
    EXPECT_EQ(result.received, c.sent);
  }
}

TEST(ScriptedPeerTest, FinishIsBoundedWhateverTheClientDoes) {
  {
    ScriptedPeer peer;
    // No client ever connects, so the accept step ends by the 100 ms step timeout.
    peer.setStepTimeout(milliseconds(100)).greet();
    peer.start();
    ScriptedPeer::Result result = peer.finish();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "no client connected within 100 ms");
  }
  {
    ScriptedPeer peer;
    peer.greet().pause(std::chrono::seconds(30));
    peer.start();
    LoopbackClient client(peer.port());
    EXPECT_EQ(client.readLine(), "open=1\n");
    // A linger of 0 and a bound of 100 ms end finish() while the 30-second pause (step 2) is still
    // running.
    ScriptedPeer::Result result = peer.finish(milliseconds(0), milliseconds(100));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "script did not finish within 100 ms (at step 2)");
  }
  {
    ScriptedPeer peer;
    // Calling finish() before start() reports an error instead of waiting.
    ScriptedPeer::Result result = peer.finish();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "finish() called before start()");
  }
}

TEST(ScriptedPeerTest, SendingToAClientThatHasGoneIsNoFault) {
  ScriptedPeer peer;
  // The 50 ms pause gives the client time to read the greeting and close before the large send,
  // whose failure must not count as a fault.
  peer.greet().pause(milliseconds(50)).send(std::string(1 << 20, 'x')).send("more\n");
  peer.start();
  {
    LoopbackClient client(peer.port());
    EXPECT_EQ(client.readLine(), "open=1\n");
  }
  ScriptedPeer::Result result = peer.finish();
  EXPECT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.received, "");
}

TEST(ScriptedPeerTest, CountsAHugeBodyWithoutKeepingIt) {
  // 3 * 1048576 + 7 = 3145735, the size named in the "put" line.
  const size_t size = 3 * 1024 * 1024 + 7;
  ScriptedPeer peer;
  // The counted body is kept out of received, and close() ends the connection so that readToEnd()
  // returns.
  peer.expectLine("put big 3145735").expectByteCount(size).expectLine("del big").close();
  peer.start();
  LoopbackClient client(peer.port());
  client.send("put big 3145735\n" + std::string(size, '\xff') + "del big\n");
  EXPECT_EQ(client.readToEnd(), "");
  ScriptedPeer::Result result = peer.finish();
  EXPECT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.received, "put big 3145735\ndel big\n");
  EXPECT_EQ(result.counted, size);
}

TEST(EscapeTest, ReadsEveryEscapeAndRejectsTheRest) {
  // Escape and Unescape must round-trip every byte value. Escape writes quotes, backslashes and
  // LF, CR and TAB as two-character escapes, and other bytes such as 0x7f and NUL as \x plus two
  // lowercase hex digits.
  EXPECT_EQ(Unescape(Escape(e2e::AllByteValues())), e2e::AllByteValues());
  EXPECT_EQ(Escape(std::string("a\"\\\n\r\t\x7f\0", 8)), R"(a\"\\\n\r\t\x7f\x00)");
  const struct {
    const char* text;
    std::string bytes;
  } good[] = {
      {R"(open=1\n)", "open=1\n"},
      {R"(\r\t\\\")", "\r\t\\\""},
      {R"(\x00\xfF\x0a)", std::string("\0\xff\n", 3)},
      {"plain text, blanks kept ", "plain text, blanks kept "},
  };
  // Hex digits may be upper or lower case, and blanks, including a trailing one, are kept as
  // written.
  for (const auto& c : good) EXPECT_EQ(Unescape(c.text), c.bytes) << c.text;
  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {R"(a\q)", R"(unknown escape \q)"},
      {R"(\x4)", R"(\x needs two hex digits)"},
      {R"(\xg0)", R"(\x needs two hex digits)"},
      {"ends in \\", "backslash at the end of the text"},
  };
  for (const auto& c : bad) {
    try {
      Unescape(c.text);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

// Comment and blank lines are skipped, and an expect takes everything after the first space,
// blanks included. "send " and a bare "send" send nothing, and "expect " expects a lone LF. Steps
// after close are never run.
TEST(ScriptTest, RunsTheStepsAsWritten) {
  ScriptedPeer peer;
  LoadScript(
      "# a call that plays\n"
      "\n"
      "send open=2\\n\n"
      "expect call +49 30 1 60\n"
      "send ok=0 \\r\\n\n"
      "expect put a.wav 3\n"
      "bytes \\x00\\n\\xff\n"
      "pause 1\n"
      "send \n"
      "expect \n"
      "send\n"
      "close\n"
      "send never\\n\n",
      peer);
  peer.start();
  LoopbackClient client(peer.port());
  // The client sends 17 + 12 bytes for the two lines, then the three raw bytes, then an LF: 33
  // bytes in all. The final LF satisfies the empty expect.
  client.send(std::string("call +49 30 1 60\nput a.wav 3\n\0\n\xff\n", 33));
  EXPECT_EQ(client.readToEnd(), "open=2\nok=0 \r\n");
  ScriptedPeer::Result result = peer.finish();
  EXPECT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.received, std::string("call +49 30 1 60\nput a.wav 3\n\0\n\xff\n", 33));
}

// Line numbers start at 1 and count comment and blank lines. A leading space makes the step name
// empty.
TEST(ScriptTest, RejectsABadLineWithItsNumber) {
  const struct {
    const char* script;
    const char* error;
  } cases[] = {
      {"greet\n", R"(line 1: unknown step "greet")"},
      {"# fine\nsend ok\\q\n", R"(line 2: unknown escape \q)"},
      {"\n\npause 1x\n", R"(line 3: pause needs a number of milliseconds, not "1x")"},
      {"pause\n", R"(line 1: pause needs a number of milliseconds, not "")"},
      {"pause -1\n", R"(line 1: pause needs a number of milliseconds, not "-1")"},
      {"close now\n", "line 1: close takes nothing after it"},
      {" send x\n", R"(line 1: unknown step "")"},
  };
  for (const auto& c : cases) {
    ScriptedPeer peer;
    try {
      LoadScript(c.script, peer);
      ADD_FAILURE() << "accepted " << c.script;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

}  // namespace
}  // namespace tandrel::sim
