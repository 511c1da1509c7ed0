// SimpleCapi is one connection to the telephony server and offers one
// operation for each command that the server takes.
//
// The server speaks first with its greeting, which gives the connection its
// line number; then each operation sends one command line (an upload also the
// file's bytes) and reads its whole answer. Answers are judged by one rule:
// a line that begins with the expected text (in any case) is the answer, a
// line that begins "error: " raises CommandFailedException with the server's
// text, and anything else, like the end of the connection, raises
// IOException. A number in an answer that is not a decimal integer raises
// NumberFormatException. No argument may hold a line break: such a command is
// refused with IOException before anything is sent.
//
// Thread rules: each public operation holds the object's mutex for its whole
// exchange, so several threads may share one connection and their exchanges
// never interleave on the wire. No time limit is set on connecting or
// reading: an operation waits as long as the server takes.
//
// The connection is never closed by an operation; it ends with the object,
// which sends nothing then.
#ifndef TANDREL_CLIENT_SIMPLECAPI_H_
#define TANDREL_CLIENT_SIMPLECAPI_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "client/CapiEvent.h"
#include "client/LineReader.h"
#include "client/Socket.h"

namespace tandrel {

class SimpleCapi {
 public:
  static constexpr int32_t TIMEOUT = CapiEvent::TIMEOUT;
  static constexpr int32_t CAPI_EVENT_HANGUP = CapiEvent::CAPI_EVENT_HANGUP;
  static constexpr int32_t CAPI_EVENT_INCOMING = CapiEvent::CAPI_EVENT_INCOMING;
  static constexpr int32_t CAPI_EVENT_DONE = CapiEvent::CAPI_EVENT_DONE;
  static constexpr int32_t CAPI_EVENT_DIALTONE = CapiEvent::CAPI_EVENT_DIALTONE;
  static constexpr int32_t CAPI_EVENT_CONNECTED = CapiEvent::CAPI_EVENT_CONNECTED;

  static constexpr int32_t CAPI_REASON_TECHNICAL = CapiEvent::CAPI_REASON_TECHNICAL;
  static constexpr int32_t CAPI_REASON_BUSY = CapiEvent::CAPI_REASON_BUSY;
  static constexpr int32_t CAPI_REASON_WRONGNUMBER = CapiEvent::CAPI_REASON_WRONGNUMBER;
  static constexpr int32_t CAPI_REASON_REJECTED = CapiEvent::CAPI_REASON_REJECTED;
  static constexpr int32_t CAPI_REASON_NOANSWER = CapiEvent::CAPI_REASON_NOANSWER;

  // Connects to `host` at `port` and reads the greeting "open=<line>".
  // Throws NoLineFreeException when the greeting is an error answer,
  // UnknownHostException, IOException or NumberFormatException.
  SimpleCapi(const std::string& host, int32_t port);
  virtual ~SimpleCapi() = default;

  SimpleCapi(const SimpleCapi&) = delete;
  SimpleCapi& operator=(const SimpleCapi&) = delete;

  // The line number of this connection, readable from any thread.
  int32_t line() const { return line_.load(); }

  // Performs close(); nothing calls it implicitly.
  virtual void finalize();

  // "set msisdn <msisdn>": chooses the subscriber number; the answer's number
  // becomes the line number.
  virtual void setMSISDN(const std::string& msisdn);
  // "accept": has the server offer incoming calls to this connection.
  virtual void acceptCalls();
  // "call <number> <timeout>": 0 when the callee answered within `timeout` seconds.
  virtual int32_t call(const std::string& number, int32_t timeout);
  // "call_nonblock <number>": the server's number for the call placed.
  virtual int32_t call_nonblock(const std::string& number);
  // "put <remoteName> <size>" and the bytes of the local file at `localPath`,
  // read whole first. A file that cannot be opened or read, is not a regular
  // file, has 2^31 bytes or more, or does not fit in memory sends nothing.
  virtual void put(const std::string& localPath, const std::string& remoteName);
  // Fetching a file is not provided: always CommandFailedException, nothing sent.
  virtual void get(const std::string& remoteName, const std::string& localPath);
  // "del <remoteName>": deletes an uploaded file on the server.
  virtual void del(const std::string& remoteName);
  // "beep <digits>": sends touch tones on the call.
  virtual void beep(const std::string& digits);
  // "hold": yes when the server's number is not 0.
  virtual bool hold();
  // "retrieve": yes when the server's number is not 0.
  virtual bool retrieve();
  // "supplemental <request>": yes when the server's number is not 0.
  virtual bool supplemental(const std::string& request);
  // "play <remoteName>": the server's number for the job.
  virtual int32_t play(const std::string& remoteName);
  // "speak \"<text>\"": the server's number for the job.
  virtual int32_t speak(const std::string& text);
  // "record \"<name>\" <value>": the server's number for the job.
  virtual int32_t record(const std::string& name, int32_t value);
  // "fax <number> <remoteName>": yes when the server's number is exactly 1.
  virtual bool fax(const std::string& number, const std::string& remoteName);
  // "stop <job>": asks the server to stop a job.
  virtual void stop(int32_t job);
  // "listen <timeout>": the next event, read from the eight-line event block.
  virtual CapiEvent listen(int32_t timeout);
  // "answer <id>": yes when the server's number is not 0.
  virtual bool answer(const CapiEvent& event);
  // "reject <id>".
  virtual void reject(const CapiEvent& event);
  // "ignore <id>".
  virtual void ignore(const CapiEvent& event);
  // "forward <number>": yes when the server's number is not 0.
  virtual bool forward(const std::string& number);
  // "hangup": ends the call.
  virtual void hangup();
  // "connect <first line> <second line>": joins the lines of two connections.
  // Takes only this object's lock; either argument may be this object.
  virtual void connect(const SimpleCapi& first, const SimpleCapi& second);
  // "close": announces the end of the conversation; raises nothing.
  virtual void close();

 private:
  class Command;

  // Writes `command` and its line end at once, or with the next write when
  // `moreFollows`. Caller holds mutex_.
  void sendCommand(std::string_view command, bool moreFollows = false);
  // The rest of the next line after `expected`, see the class comment; it
  // lies in answer_ and holds until the next read. Caller holds mutex_ (or
  // is the constructor).
  std::string_view readAnswer(std::string_view expected);
  // One exchange under the lock, ending in a plain answer.
  void plainExchange(const Command& command);
  // One exchange under the lock, ending in a number answer.
  int32_t numberExchange(const Command& command);

  Socket socket_;
  LineReader in_;
  std::atomic<int32_t> line_;
  std::mutex mutex_;
  std::string answer_;  // reused for every answer line
};

}  // namespace tandrel

#endif  // TANDREL_CLIENT_SIMPLECAPI_H_
