// EventBlock writes the answer of a telephony server to "listen" that
// carries an event: the eight lines "msisdn=", "called_msisdn=", "id=",
// "type=", "jobid=", "tone=" and "reason=", each with its value, and "ok",
// each ended by a line feed. The servers that the tests, benchmarks and fuzz
// harnesses put in front of the client write their events through it, so
// that each names only the fields it cares for. A block of a wrong shape (a
// line missing or out of order, an error in the middle) is written by hand
// where it is sent.
//
// The values are written as given, unchecked, so that a server may also send
// a number of an odd form. Nothing throws but allocation; plain values and a
// pure function, safe from any thread.
#ifndef TANDREL_SIM_EVENTBLOCK_H_
#define TANDREL_SIM_EVENTBLOCK_H_

#include <string>

namespace tandrel::sim {

// The seven values of an event, as the lines of its block spell them.
struct EventFields {
  std::string msisdn{};  // the calling number
  std::string called{};  // the called number (the line "called_msisdn=")
  std::string id = "0";
  std::string type = "0";
  std::string jobid = "0";
  std::string tone = "0";
  std::string reason = "0";
};

// The block of `fields`, its eight lines in the order above.
std::string EventBlock(const EventFields& fields);

}  // namespace tandrel::sim

#endif  // TANDREL_SIM_EVENTBLOCK_H_
