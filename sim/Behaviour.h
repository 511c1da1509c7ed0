// Behaviour is a plausible telephony server for tests and demos: it listens
// on 127.0.0.1, serves any number of connections at once (one thread each)
// and answers every command of the protocol in its form.
//
// Each connection is greeted "open=<n>", n counting connections from 1, and
// has a line of its own: its subscriber number ("0" until "set msisdn"), its
// uploaded files, its one call and its queue of events. What it does:
//   - "call <number> <secs>": "ok=0", the callee answered, unless the number
//     (as sent, blanks included) is busy ("ok=1" at once) or does not answer
//     ("ok=-1" after the call's time limit). An answered callee hangs up after
//     the talk time: CAPI_EVENT_HANGUP with reason 0, since a callee that
//     simply hangs up fits none of the named reasons.
//   - "call_nonblock <number>": "ok=0" at once, then CAPI_EVENT_CONNECTED (and
//     the hang-up after the talk time), CAPI_EVENT_HANGUP with reason
//     CAPI_REASON_BUSY for a busy number, nothing for one that does not answer.
//   - Jobs ("play", "speak", "record", "fax", "beep") each get a job number
//     from 1 and end with CAPI_EVENT_DONE carrying it after the job time;
//     "stop <job>" ends a job at once.
//   - "put <name> <size>" takes the body and keeps the name (not the bytes:
//     nothing reads them back) until "del <name>". "play", "fax" and "del" of
//     a name not uploaded on this connection: "error: no such file <name>".
//   - "listen <t>": the next event due within t seconds, else a TIMEOUT block
//     after t seconds. Events come in the order they fall due and carry
//     msisdn = the line's subscriber number, called_msisdn = the number last
//     called, a fresh id from 1, jobid and reason where they mean something,
//     0 elsewhere, tone 0.
//   - "hangup" (and a new "call") ends the call and its jobs: pending events
//     are dropped. "close" answers "ok" and ends the connection.
//   - Malformed arguments: "error: bad arguments"; anything else:
//     "error: unknown command".
//   - A line longer than kLongestLine bytes before its LF (a CR counts):
//     "error: line longer than 4194304 bytes" as soon as it is known, and the
//     end of the connection; what the client still sends is read and dropped
//     until it ends the connection too. Logged on stderr in one line.
// All times are seconds of the protocol multiplied by Options::timeScale. A
// client that only ends its sending gets the answers to every command it
// sent, each when it is due; a client that has gone (closed or reset) ends
// the wait of "call" or "listen", and the connection, once its Stream finds
// it gone (a reset at once, a close within 70 s: sim/Stream.h). A connection
// that no thread can be started for is closed ungreeted and logged on
// stderr, as is a failure to accept; the others and the listener go on.
// Memory that runs out while a connection is served ends that connection
// alone, logged on stderr in one line; one that runs out for a new
// connection turns it away as a missing thread does.
//
// The constructor throws std::system_error when it cannot listen; nothing
// else throws. start() and stop() are called from one thread at a time, the
// other methods from any thread; stop() and the destructor end every
// connection at once and never hang.
#ifndef TANDREL_SIM_BEHAVIOUR_H_
#define TANDREL_SIM_BEHAVIOUR_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/Listener.h"
#include "sim/StopSignal.h"
#include "sim/Stream.h"

namespace tandrel::sim {

class Behaviour {
 public:
  // The longest command line taken, far above any that a client sends.
  static constexpr size_t kLongestLine = 4 * 1024 * 1024;

  struct Options {
    double timeScale = 1.0;          // real seconds per protocol second
    std::set<std::string> busy;      // numbers that answer "call" with ok=1
    std::set<std::string> noAnswer;  // numbers that never answer
    double talkTime = 30.0;          // seconds until an answered callee hangs up
    double jobTime = 2.0;            // seconds until a job is done
    bool verbose = false;            // log every line in and out on stderr
    // Keep every command line of every connection for commands(). Only tests
    // ask for it: the record grows with each line and connection for as
    // long as the server runs.
    bool record = false;
  };

  // Binds and listens on 127.0.0.1:`port` at once (0 picks a free port).
  explicit Behaviour(Options options, uint16_t port = 0);
  // Stops the server.
  ~Behaviour();
  Behaviour(const Behaviour&) = delete;
  Behaviour& operator=(const Behaviour&) = delete;

  // The port that clients connect to.
  uint16_t port() const { return listener_.port(); }
  // Starts serving connections on background threads; a second call does nothing.
  void start();
  // Ends every connection and stops serving; idempotent.
  void stop();

  // How many connections have been greeted.
  int connections() const;
  // The command lines received so far on the connection greeted "open=<line>",
  // in order, without their LF or CR LF (upload bodies are not lines); none
  // unless Options::record is set. Every line that the client has had an
  // answer to is in it.
  std::vector<std::string> commands(int line) const;

 private:
  class Session;
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void serve();
  void converse(Fd socket, int line, std::atomic<bool>& done);
  // converse() from the greeting on; throws std::bad_alloc.
  void talk(Stream& stream, int line);
  // Answers a line longer than kLongestLine and ends the connection.
  void refuse(Stream& stream, int line);
  void record(int line, std::string command);
  void trace(int line, const char* direction, std::string_view text) const;

  const Options options_;
  Listener listener_;
  StopSignal stop_;
  std::thread acceptor_;
  std::list<Worker> workers_;  // only the acceptor thread and stop() touch it

  mutable std::mutex mutex_;
  std::map<int, std::vector<std::string>> commands_;  // guarded by mutex_
  int connections_ = 0;                               // guarded by mutex_
};

}  // namespace tandrel::sim

#endif  // TANDREL_SIM_BEHAVIOUR_H_
