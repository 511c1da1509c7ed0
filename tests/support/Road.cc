/*
 * Builds server scripts for common exchanges and runs the program against them. Fill() swaps the
 * {port}, {dir} and {host} placeholders in arguments and expected texts. CheckRoad() runs a road
 * twice, quiet and verbose, each time in a fresh scratch directory, against either a scripted Peer
 * or a LocalPort that no server answers. CheckCommandLine() makes a single run against a listening
 * port and requires that nothing connected to it.
 */
#include "tests/support/Road.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <optional>

#include "sim/Loopback.h"
#include "tests/support/Console.h"
#include "tests/support/LocalPort.h"
#include "tests/support/Run.h"

namespace tandrel::e2e {

namespace {

// The client shows the default server by the name of its reverse lookup,
// which belongs to the machine, not to the client.
const std::string& LoopbackName() {
  // The lookup runs once per process. NI_NAMEREQD makes it fail when the address has no name, and
  // the dotted address is then used instead.
  static const std::string name = [] {
    const sockaddr_in address = sim::LoopbackAddress(0);
    char host[NI_MAXHOST];
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host,
                      sizeof host, nullptr, 0, NI_NAMEREQD) != 0) {
      return std::string("127.0.0.1");
    }
    return std::string(host);
  }();
  return name;
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again.
void Replace(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// The server greets, expects a 60-second call to `number`, and answers "ok=0".
void Answered(Peer& peer, const std::string& number) {
  peer.greet().expectLine("call " + number + " 60").send("ok=0\n");
}

void Unanswered(Peer& peer) { peer.greet().expectLine("call 123 60").send("ok=1\n"); }

void DoneAndHangUp(Peer& peer) {
  peer.expectLine("listen 7").send(Block(3)).expectLine("hangup").send("ok\n");
}

// The placeholders are filled in the order port, dir, host.
std::string Fill(std::string text, const std::string& port, const std::string& dir) {
  Replace(text, "{port}", port);
  Replace(text, "{dir}", dir);
  Replace(text, "{host}", LoopbackName());
  return text;
}

void CheckRoad(const Road& road) {
  // A quiet run must print nothing on standard output, while a verbose run must print the road's
  // filled-in output.
  for (bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "verbose" : "quiet");
    ScratchDir dir;
    for (const Entry& entry : road.files) dir.add(entry);

    std::optional<Peer> peer;
    std::optional<LocalPort> nobody;
    std::string port;
    // A road with a server script gets a Peer; any other road gets a port that either refuses
    // connections or accepts nobody.
    if (road.server) {
      peer.emplace();
      road.server(*peer);
      peer->start();
      port = peer->port();
    } else {
      nobody.emplace(road.refused ? LocalPort::Mode::kRefusing : LocalPort::Mode::kListening);
      port = nobody->port();
    }

    std::vector<std::string> args;
    if (verbose) args.push_back("-v");
    // The options "-v" and "-p <port>" come before the road's own arguments.
    args.insert(args.end(), {"-p", port});
    for (const std::string& arg : road.args) args.push_back(Fill(arg, port, dir.path()));
    const RunResult run = Run(args, {.directory = dir.path()});

    EXPECT_EQ(run.out, verbose ? Fill(road.out, port, dir.path()) : "");
    EXPECT_EQ(StripTrace(run.err), Fill(road.err, port, dir.path()));
    EXPECT_EQ(run.status, road.status);
    if (peer) {
      EXPECT_TRUE(peer->finish());
    } else if (!road.refused) {
      EXPECT_FALSE(nobody->connected()) << "the run connected";
    }
  }
}

// The listening port fills {port}, so a command line that reaches the network is caught by
// connected(). {dir} is filled with an empty string.
void CheckCommandLine(const CommandLine& line) {
  const LocalPort nobody(LocalPort::Mode::kListening);
  std::vector<std::string> args;
  for (const std::string& arg : line.args) args.push_back(Fill(arg, nobody.port(), ""));
  const RunResult run = Run(args);
  EXPECT_EQ(run.out, Fill(line.out, nobody.port(), ""));
  EXPECT_EQ(StripTrace(run.err), Fill(line.err, nobody.port(), ""));
  EXPECT_EQ(run.status, line.status);
  EXPECT_FALSE(nobody.connected()) << "the run connected";
}

}  // namespace tandrel::e2e
