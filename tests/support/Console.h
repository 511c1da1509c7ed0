// The texts of tandrelclient's console and of its server's answers that many
// end-to-end tests share, so that each test spells out only what it is about.
//
// Everything here is a pure function or a constant; safe from any thread. The
// constants are inline so that the tables of other files, built before main,
// find them made.
#ifndef TANDREL_TESTS_SUPPORT_CONSOLE_H_
#define TANDREL_TESTS_SUPPORT_CONSOLE_H_

#include <string>

namespace tandrel::e2e {

// The usage text, its eleven lines.
inline const std::string kUsage =
    "usage: tandrelclient\n"
    " -a,--action <action>   specifies action to perform\n"
    "                        must be one of call|dtmf|play|fax|speak\n"
    " -f,--file <file>       played to callee\n"
    " -h,--help              print this message\n"
    " -n,--number <nr>       number to call\n"
    " -p,--port <port>       port velkord is listening on\n"
    " -s,--server <server>   address of velkord\n"
    " -t,--timeout <s>       number of seconds to wait for an answer while\n"
    "                        calling\n"
    " -v,--verbose           show extended status messages\n";

// What StripTrace() leaves of one trace.
inline const std::string kTrace = "\tat ...\n";

// `err` with each run of trace lines (lines beginning "\tat ") replaced by
// kTrace: the frames are the implementation's, but a trace must be there.
std::string StripTrace(const std::string& err);

// An event block as the server sends it, of type `type` (any text, so that a
// malformed one can be sent): the calling number 0301234, the called number
// 123, the id 1, the job 4, the tone 35 ("#") and the reason 2, then "ok".
std::string Block(const std::string& type);
std::string Block(int type);

// The console lines of the DONE event of Block(3), and of the end of a call
// to `number`.
inline const std::string kDoneEvent = "INFO - Event: DONE job=4 msisdn=0301234\n";
std::string Ended(const std::string& number = "123");

// The console line of the HANGUP event of Block(1).
inline const std::string kHangupEvent = "INFO - Event: HANGUP reason=2 msisdn=0301234\n";

// The standard error of a failure of kind `kind` (a class of the client
// library, without its namespace) with `message`: Description() is its
// description and trace, Handled() the same after the run's handler's line.
std::string Description(const std::string& kind, const std::string& message);
std::string Handled(const std::string& kind, const std::string& message);

// The second of the two warning lines that a rejected port or time limit
// gives.
inline const std::string kPortFallback = "INFO -           using default value: 7474\n";
inline const std::string kTimeoutFallback = "INFO -           using default value: 60s\n";

// The information lines that option parsing writes in verbose mode for a
// command line that passes the option checks. The defaults are those of
// "-v -a dtmf -n 1"; each field holds what that option makes of the line.
struct OptionInfo {
  std::string action = "dtmf";
  std::string number = "1";
  std::string portLines = "INFO - using default server port: 7474\n";
  std::string port = "7474";
  std::string server = "127.0.0.1";
  std::string timeoutLines = "INFO - using default timeout for call: 60s\n";
  std::string timeout = "60";
};
std::string Info(const OptionInfo& info);

// Info() for a command line that names the test's server port ({port}, see
// Road.h) and nothing else besides the action and the number.
std::string Parsed(const std::string& action, const std::string& number);

// The information line that comes just before the connection is made, for
// the default server and the test's port.
inline const std::string kConnecting = "INFO - Connecting to {host} (127.0.0.1) + Port: {port}\n";

// The line that accepts the file extension `extension` for `action`.
std::string Valid(const std::string& extension, const std::string& action);

// The line that starts the upload of the file at `path` under the name
// `name`: the client runs the two together.
std::string Uploading(const std::string& path, const std::string& name);

// The verbose output of "-a play -n 123 -f `name`" (a file in the working
// directory) up to the end of its upload, and up to the start of the play.
std::string Playing(const std::string& name);
std::string Played(const std::string& name);

// The verbose output of "-a speak -n 123 `text`" up to its first listen.
std::string Spoken(const std::string& text);

}  // namespace tandrel::e2e

#endif  // TANDREL_TESTS_SUPPORT_CONSOLE_H_
