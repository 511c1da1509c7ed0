// The behaviour server's answers over a real socket, and the velkord-sim
// program that serves it (or a script) as a process of its own.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/Behaviour.h"
#include "tests/sim/LoopbackClient.h"
#include "tests/sim/SimProcess.h"
#include "tests/support/HangGuard.h"
#include "tests/support/ScratchDir.h"

namespace tandrel::sim {
namespace {

using std::chrono::milliseconds;
using test::Await;
using test::kNoReader;
using test::kSim;
using test::LoopbackClient;
using test::PortFrom;
using test::ReadFile;
using test::SimProcess;
using test::TempPath;

// Times are scaled so that one protocol second takes one millisecond.
Behaviour::Options TestOptions() {
  // Each field below is one the tests depend on: "call +49 30 1 60" answers ok=1 because of the
  // busy list, "call 555 60" answers ok=-1 because of the no-answer list, and `record` lets
  // server.commands() return what was sent.
  Behaviour::Options options;
  options.timeScale = 0.001;
  options.busy = {"+49 30 1"};
  options.noAnswer = {"555"};
  options.talkTime = 300;
  options.jobTime = 0.5;
  options.record = true;
  return options;
}

// Builds the eight lines that a listen is expected to return, with msisdn fixed at 4711 and tone
// at 0; for example, EventBlock("555", 1, 0, 0, 0) gives
// "msisdn=4711\ncalled_msisdn=555\nid=1\ntype=0\njobid=0\ntone=0\nreason=0\nok\n".
std::string EventBlock(const std::string& called, int id, int type, int jobid, int reason) {
  return "msisdn=4711\ncalled_msisdn=" + called + "\nid=" + std::to_string(id) +
         "\ntype=" + std::to_string(type) + "\njobid=" + std::to_string(jobid) +
         "\ntone=0\nreason=" + std::to_string(reason) + "\nok\n";
}

// Sends every command in turn on one connection and compares each full answer, newline included;
// the empty line is a command too, and it is recorded like the others.
TEST(BehaviourTest, AnswersEveryCommandInItsForm) {
  const struct {
    const char* command;
    const char* answer;
  } cases[] = {
      {"set msisdn 4711", "ok=1\n"},
      {"accept", "ok\n"},
      {"call 123 60", "ok=0\n"},
      {"call +49 30 1 60", "ok=1\n"},
      {"call 555 60", "ok=-1\n"},
      {"call 123", "error: bad arguments\n"},
      {"call_nonblock 123", "ok=0\n"},
      {"hold", "ok=1\n"},
      {"retrieve", "ok=1\n"},
      {"supplemental ECT", "ok=1\n"},
      {"forward 99", "ok=1\n"},
      {"speak \"hello there\"", "ok=1\n"},
      {"record \"memo\" -3", "ok=2\n"},
      {"beep 12#*", "ok\n"},
      {"stop 3", "ok\n"},
      {"stop 99", "error: no such job 99\n"},
      {"play no such.wav", "error: no such file no such.wav\n"},
      {"del no such.wav", "error: no such file no such.wav\n"},
      {"fax 030 12 doc.ps", "error: no such file doc.ps\n"},
      {"answer 12", "ok=1\n"},
      {"reject -5", "ok\n"},
      {"ignore 0", "ok\n"},
      {"connect 1 2", "ok\n"},
      {"get a b", "error: unknown command\n"},
      {"", "error: unknown command\n"},
      {"hangup", "ok\n"},
      {"close", "ok\n"},
  };
  // The server must be started before a client can connect to its port.
  Behaviour server(TestOptions());
  server.start();
  LoopbackClient client(server.port());
  // The greeting carries the connection's number, so the first client gets open=1 and a second
  // gets open=2.
  EXPECT_EQ(client.readLine(), "open=1\n");
  std::vector<std::string> sent;
  for (const auto& c : cases) {
    EXPECT_EQ(client.exchange(c.command), c.answer) << c.command;
    sent.push_back(c.command);
  }
  // "close" is answered with ok, and then the server ends the connection, so nothing more arrives.
  EXPECT_EQ(client.readToEnd(), "") << "close ends the connection";
  // The record holds every command line in the order sent, the empty one included.
  EXPECT_EQ(server.commands(1), sent);
}

TEST(BehaviourTest, FollowsACallFromUploadToTheCalleesHangUp) {
  // The body holds all 256 byte values, newline among them, so the server must read it by the
  // count in the put line rather than up to a newline.
  const std::string body = e2e::AllByteValues();
  Behaviour server(TestOptions());
  server.start();
  LoopbackClient client(server.port());
  EXPECT_EQ(client.readLine(), "open=1\n");
  EXPECT_EQ(client.exchange("set msisdn 4711"), "ok=1\n");
  EXPECT_EQ(client.exchange("call +49 30 2 60"), "ok=0\n");
  client.send("put my file.wav 256\n" + body);
  EXPECT_EQ(client.readLine(), "ok\n");
  EXPECT_EQ(client.exchange("play my file.wav"), "ok=1\n");
  // The file name for fax is taken from the last space-separated word, so "my file.wav" is looked
  // up as "file.wav" and is not found.
  EXPECT_EQ(client.exchange("fax +49 30 3 my file.wav"), "error: no such file file.wav\n");
  EXPECT_EQ(client.exchange("del my file.wav"), "ok\n");
  EXPECT_EQ(client.exchange("play my file.wav"), "error: no such file my file.wav\n");
  // The second argument is the number of lines to read: an event block has eight. Event ids count
  // up 1, 2, 3 over the call, and the first event carries jobid 1.
  EXPECT_EQ(client.exchange("listen 5000", 8), EventBlock("+49 30 2", 1, 3, 1, 0));
  EXPECT_EQ(client.exchange("listen 5000", 8), EventBlock("+49 30 2", 2, 1, 0, 0));
  EXPECT_EQ(client.exchange("listen 7", 8), EventBlock("+49 30 2", 3, 0, 0, 0));
  // Index 2 follows set and call; the 256 body bytes add no entry.
  EXPECT_EQ(server.commands(1)[2], "put my file.wav 256") << "the body is no line";
  // The record has set, call, put, play, fax, del, play and three listens: 10 lines.
  EXPECT_EQ(server.commands(1).size(), 10u);
}

TEST(BehaviourTest, HangupEndsTheCallAndItsJobs) {
  Behaviour server(TestOptions());
  server.start();
  LoopbackClient client(server.port());
  EXPECT_EQ(client.readLine(), "open=1\n");
  // With no msisdn set, events report msisdn=0. A non-blocking call to a busy number answers ok=0
  // and reports the busy state later as a type 1 event with reason 2.
  EXPECT_EQ(client.exchange("call_nonblock +49 30 1"), "ok=0\n");
  EXPECT_EQ(client.exchange("listen 7", 8),
            "msisdn=0\ncalled_msisdn=+49 30 1\nid=1\ntype=1\njobid=0\ntone=0\nreason=2\nok\n");
  EXPECT_EQ(client.exchange("call 123 60"), "ok=0\n");
  EXPECT_EQ(client.exchange("beep 1"), "ok\n");
  EXPECT_EQ(client.exchange("hangup"), "ok\n");
  // After the hangup, the next event is the call's end (id 2, type 0), and no event for the beep
  // job comes before it.
  EXPECT_EQ(client.exchange("listen 400", 8),
            "msisdn=0\ncalled_msisdn=123\nid=2\ntype=0\njobid=0\ntone=0\nreason=0\nok\n");
}

TEST(BehaviourTest, KeepsNoRecordOfCommandsUnlessAsked) {
  Behaviour::Options options = TestOptions();
  options.record = false;
  Behaviour server(options);
  server.start();
  LoopbackClient client(server.port());
  EXPECT_EQ(client.readLine(), "open=1\n");
  // A line of one mebibyte is still answered normally when nothing is recorded.
  EXPECT_EQ(client.exchange("hold " + std::string(1 << 20, 'x')), "ok=1\n");
  EXPECT_EQ(client.exchange("close"), "ok\n");
  EXPECT_EQ(client.readToEnd(), "");
  EXPECT_EQ(server.commands(1).size(), 0u);
}

// The entries of a directory of /proc: descriptors, threads.
int Entries(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  // Gives -1 when the directory cannot be opened, so the caller's comparison fails instead of
  // matching a count.
  if (!dir) return -1;
  // The count includes "." and "..", so callers either compare two counts or subtract 2.
  int count = 0;
  while (::readdir(dir)) ++count;
  ::closedir(dir);
  return count;
}

// The descriptors open in this process.
int OpenDescriptors() { return Entries("/proc/self/fd"); }

TEST(BehaviourTest, AClientThatEndsItsSendingStillGetsEveryAnswer) {
  Behaviour server(TestOptions());
  server.start();
  LoopbackClient client(server.port());
  EXPECT_EQ(client.readLine(), "open=1\n");
  // All the commands go out in one write and sending then ends. The server must still answer each
  // one in order, and the waits for listen 0 and listen 100 must not be cut short.
  client.send("set msisdn 4711\ncall 555 100\nlisten 0\ncall_nonblock 9\nlisten 100\n");
  client.shutdownWrite();
  EXPECT_EQ(client.readToEnd(), "ok=1\nok=-1\n" + EventBlock("555", 1, 0, 0, 0) + "ok=0\n" +
                                    EventBlock("9", 2, 5, 0, 0));
}

TEST(BehaviourTest, AClientThatLeavesEndsTheWaitForItsAnswer) {
  // 100000 s at this scale: only the client's leaving can end these waits.
  // A reset is seen at once; a close only once keepalive finds the client
  // gone (sim/Stream.h), too late for a test.
  const char* const cases[] = {"call 555 100000000", "listen 100000000"};
  Behaviour server(TestOptions());
  server.start();
  int line = 0;
  for (const char* command : cases) {
    SCOPED_TRACE(command);
    // The server runs inside this process, so its socket for the connection shows up in
    // /proc/self/fd.
    const int before = OpenDescriptors();
    {
      LoopbackClient client(server.port());
      // The greeting shows that the server holds its end of the connection.
      EXPECT_EQ(client.readLine(), "open=" + std::to_string(++line) + "\n");
      client.send(std::string(command) + "\n");
      client.abort();
    }
    // The server's end closes when its conversation ends.
    int open = 0;
    // Polls every 10 ms, for up to guard::kRun, until the descriptor count is back to what it was
    // before the connection.
    for (const auto end = std::chrono::steady_clock::now() + guard::kRun;
         (open = OpenDescriptors()) != before && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_EQ(open, before);
  }
}

TEST(BehaviourTest, NumbersConnectionsAndStopsThemAtOnce) {
  Behaviour server(TestOptions());
  server.start();
  LoopbackClient first(server.port());
  LoopbackClient second(server.port());
  EXPECT_EQ(first.readLine(), "open=1\n");
  EXPECT_EQ(second.readLine(), "open=2\n");
  EXPECT_EQ(server.connections(), 2);
  // "set msisdn" answers with the connection's number: ok=1 on the first connection, ok=2 here.
  EXPECT_EQ(second.exchange("set msisdn 9"), "ok=2\n");
  first.send("listen 100000\n");  // 100 s at this scale
  second.send("call 555 100000\n");
  // The stop must end both open waits at once; neither client gets an answer, only the end of its
  // connection.
  server.stop();
  EXPECT_EQ(first.readToEnd(), "");
  EXPECT_EQ(second.readToEnd(), "");
}

TEST(VelkordSimTest, ServesUntilStoppedBySignalOrEndOfInput) {
  const struct {
    const char* name;
    const char* closing;  // redirections that close standard streams
    void (*stop)(SimProcess&);
    bool logReaderGone = false;
    bool fifoLeftAtPortFile = false;  // a FIFO named as the port file's old partial one
  } cases[] = {
      {"end of input", "", [](SimProcess& p) { p.closeStdin(); }},
      {"SIGTERM", "", [](SimProcess& p) { p.signal(SIGTERM); }},
      {"SIGINT", "", [](SimProcess& p) { p.signal(SIGINT); }},
      // The log lines must not go to whatever takes the closed numbers.
      {"SIGTERM, output closed", ">&- 2>&-", [](SimProcess& p) { p.signal(SIGTERM); }},
      {"end of input, output closed", ">&- 2>&-", [](SimProcess& p) { p.closeStdin(); }},
      {"SIGTERM, log into a pipe whose reader has gone", "",
       [](SimProcess& p) { p.signal(SIGTERM); }, true},
      {"SIGINT, a FIFO where the port file is written", "", [](SimProcess& p) { p.signal(SIGINT); },
       false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string portFile = TempPath("port");
    if (c.fifoLeftAtPortFile) {
      std::remove((portFile + ".partial").c_str());
      ASSERT_EQ(::mkfifo((portFile + ".partial").c_str(), 0600), 0);
    }
    // The shell applies the case's redirections and then execs kSim, which the shell receives as
    // $0, with the rest as "$@". The simulator therefore runs in the shell's place, with its
    // standard streams closed as the case asks.
    SimProcess sim({"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.closing, kSim,
                    "--verbose", "--port", "0", "--port-file", portFile, "--time-scale", "0.001",
                    "--busy", "7 7", "--no-answer", "8", "--stdin-stop"},
                   c.logReaderGone ? kNoReader : "");
    LoopbackClient client(PortFrom(portFile));
    EXPECT_EQ(client.readLine(), "open=1\n");
    // A busy number may contain a space: everything before the last word, "7 7", is the number.
    EXPECT_EQ(client.exchange("call 7 7 60"), "ok=1\n");
    EXPECT_EQ(client.exchange("call 8 60"), "ok=-1\n");
    EXPECT_EQ(client.exchange("call 9 60"), "ok=0\n");
    c.stop(sim);
    // Each way of stopping ends the process with status 0, including when a log write fails.
    EXPECT_EQ(sim.waitExit(), 0);
    EXPECT_EQ(client.readToEnd(), "");
    if (c.fifoLeftAtPortFile) {
      // Another file beside the port file is no business of the stand-in's.
      struct stat info {};
      EXPECT_EQ(::stat((portFile + ".partial").c_str(), &info), 0);
      EXPECT_TRUE(S_ISFIFO(info.st_mode));
      std::remove((portFile + ".partial").c_str());
    }
  }
}

TEST(VelkordSimTest, ScriptModeTellsWhetherTheClientKeptToIt) {
  const struct {
    const char* sent;
    int status;
  } cases[] = {
      {"call 1 60\n", 0},
      {"call 1 6\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    std::string script = TempPath("script");
    std::string record = TempPath("record");
    std::string portFile = TempPath("port");
    // The script holds a literal backslash-n, which its send turns into a newline, as the client's
    // readLine shows. The script expects exactly "call 1 60".
    std::ofstream(script) << "send open=1\\n\nexpect call 1 60\nsend ok=0\\n\nclose\n";
    SimProcess sim(
        {kSim, "--port", "0", "--port-file", portFile, "--script", script, "--record", record});
    {
      LoopbackClient client(PortFrom(portFile));
      EXPECT_EQ(client.readLine(), "open=1\n");
      client.send(c.sent);
      // A line that differs from the script ends the run without the scripted answer, and the
      // process exits with 1.
      EXPECT_EQ(client.readToEnd(), c.status == 0 ? "ok=0\n" : "");
    }
    EXPECT_EQ(sim.waitExit(), c.status);
    // The record holds the client's bytes as sent, whether or not they matched the script.
    EXPECT_EQ(ReadFile(record), c.sent);
  }
}

TEST(VelkordSimTest, RefusesAScriptThatCannotBeRead) {
  const std::string directory = TempPath("directory");
  std::filesystem::create_directory(directory);
  // Opening a FIFO would wait for a writer, and it may never end.
  const std::string fifo = TempPath("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {TempPath("missing"),
       "velkord-sim: cannot read " + TempPath("missing") + ": No such file or directory\n"},
      {directory, "velkord-sim: cannot read " + directory + ": Is a directory\n"},
      {fifo, "velkord-sim: cannot read " + fifo + ": not a regular file\n"},
      {"/dev/zero", "velkord-sim: cannot read /dev/zero: not a regular file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string errors = TempPath("errors");
    SimProcess sim({kSim, "--port", "0", "--script", c.path}, errors);
    // Every unreadable script ends the process with status 2 and a single error line. /dev/zero, a
    // character device, is refused in the same way as the FIFO.
    EXPECT_EQ(sim.waitExit(), 2);
    EXPECT_EQ(ReadFile(errors), c.error);
    std::remove(errors.c_str());
  }
  std::filesystem::remove(directory);
  std::remove(fifo.c_str());
}

TEST(VelkordSimTest, AStopSignalEndsItWhileTheRecordWaitsForAReader) {
  std::string script = TempPath("script");
  std::string record = TempPath("record");
  std::string portFile = TempPath("port");
  std::ofstream(script) << "send open=1\\n\nclose\n";
  // The record is a FIFO that nothing reads from.
  ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
  SimProcess sim(
      {kSim, "--port", "0", "--port-file", portFile, "--script", script, "--record", record});
  {
    LoopbackClient client(PortFrom(portFile));
    EXPECT_EQ(client.readToEnd(), "open=1\n");
  }
  EXPECT_TRUE(sim.awaitOpen());
  sim.signal(SIGTERM);
  // In script mode SIGTERM gives 128 + SIGTERM, that is 143, rather than the 0 that the serving
  // mode returns.
  EXPECT_EQ(sim.waitExit(), 128 + SIGTERM);
  std::remove(record.c_str());
}

// Under a user id of its own, so that the limit on processes counts its
// threads alone; that takes root. The limit is set by that user too, since
// root here may lack the right to set another's.
TEST(VelkordSimTest, ClosesAConnectionThatNoThreadCanBeStartedFor) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run it under a user id of its own";
  // This gives a user id from 3000000 to 3999999 (pid 12345 gives 3012345), so it is unlikely to
  // share its process count with an existing user.
  const std::string user = std::to_string(3000000 + ::getpid() % 1000000);
  const std::vector<std::string> asUser = {"/usr/bin/setpriv", "--reuid=" + user, "--regid=" + user,
                                           "--clear-groups"};
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), asUser.begin(), asUser.end());
    return args;
  };
  std::string portFile = TempPath("port");
  std::string errors = TempPath("errors");
  SimProcess sim(run({kSim, "--port", "0", "--port-file", portFile}), errors);
  const uint16_t port = PortFrom(portFile);
  LoopbackClient served(port);
  EXPECT_EQ(served.readLine(), "open=1\n");
  // No thread more than it has now.
  const std::string tasks = "/proc/" + std::to_string(sim.pid()) + "/task";
  // The task directory also lists "." and "..".
  const int threads = Entries(tasks) - 2;  // less "." and ".."
  const std::string limit = std::to_string(threads);
  // Sets both the soft and the hard process limit to the present thread count, running as the same
  // user, so the next connection's thread cannot start.
  SimProcess limiter(run(
      {"/usr/bin/prlimit", "--pid", std::to_string(sim.pid()), "--nproc=" + limit + ":" + limit}));
  ASSERT_EQ(limiter.waitExit(), 0);
  {
    LoopbackClient refused(port);
    // The refused connection is closed without a greeting.
    EXPECT_EQ(refused.readToEnd(), "");
  }
  EXPECT_EQ(served.exchange("hold"), "ok=1\n");
  EXPECT_EQ(served.exchange("close"), "ok\n");
  EXPECT_EQ(served.readToEnd(), "");
  // Its thread gone, the next client gets one, and the number the refused
  // one did not.
  int left = 0;
  // Waits until the served connection's thread has gone, which makes room for one more.
  Await([&] { return (left = Entries(tasks) - 2) < threads; });
  EXPECT_LT(left, threads);
  LoopbackClient next(port);
  // The refused connection took no number, so this one is open=2.
  EXPECT_EQ(next.readLine(), "open=2\n");
  EXPECT_EQ(next.exchange("hold"), "ok=1\n");
  sim.signal(SIGTERM);
  EXPECT_EQ(sim.waitExit(), 0);
  // The refusal is logged once, with the reason that the failed thread start reported.
  EXPECT_EQ(ReadFile(errors),
            "velkord-sim: no thread for a new connection, closed it: Resource temporarily "
            "unavailable\n");
}

}  // namespace
}  // namespace tandrel::sim
