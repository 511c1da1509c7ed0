/*
 * Turns the Script's words into steps on the peer in the order they are called, so the order of a
 * chain is the order of the conversation; call() and done() bundle the fixed opening and closing
 * exchanges.
 */
#include "bench/Script.h"

#include <utility>

#include "sim/EventBlock.h"

namespace tandrel::bench {

std::string EventBlock(int type, int job, int tone, int reason) {
  return sim::EventBlock({.msisdn = kNumber,
                          .called = "1234567",
                          .id = "12",
                          .type = std::to_string(type),
                          .jobid = std::to_string(job),
                          .tone = std::to_string(tone),
                          .reason = std::to_string(reason)});
}

Script& Script::line(const std::string& text) {
  peer_.expectLine(text);
  return *this;
}

Script& Script::answer(std::string bytes) {
  peer_.send(std::move(bytes));
  return *this;
}

Script& Script::body(size_t size) {
  peer_.expectByteCount(size);
  return *this;
}

Script& Script::call() {
  peer_.greet(1);
  return line(std::string("call ") + kNumber + " 60").answer("ok=0\n");
}

Script& Script::done() {
  // The DONE event that answers the listen is of type 3, with job 1 and tone and reason 0.
  return line("listen 7").answer(EventBlock(3, 1, 0, 0)).line("hangup").answer("ok\n");
}

}  // namespace tandrel::bench
