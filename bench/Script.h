// Script is the benchmarks' words for the steps of a scripted peer's
// conversation: the greeting and the answered call, lines to expect, answers
// to send, upload bodies to count and the DONE event that ends a run. Each
// word adds its steps to the peer given at construction and returns the
// Script, so that a conversation reads as one chain.
//
// Nothing here throws beyond what the peer's step methods throw. Used on the
// thread that builds the peer's script.
#ifndef TANDREL_BENCH_SCRIPT_H_
#define TANDREL_BENCH_SCRIPT_H_

#include <cstddef>
#include <functional>
#include <string>

#include "sim/ScriptedPeer.h"

namespace tandrel::bench {

// The number that every run calls.
inline constexpr char kNumber[] = "+49 30 1234567";
inline constexpr size_t kMiB = 1024 * 1024;

// The event block that answers a "listen", with the calling number kNumber.
std::string EventBlock(int type, int job, int tone, int reason);

class Script {
 public:
  explicit Script(sim::ScriptedPeer& peer) : peer_(peer) {}

  // Expects the line `text` and its LF.
  Script& line(const std::string& text);
  // Sends `bytes`.
  Script& answer(std::string bytes);
  // Counts `size` bytes without keeping them.
  Script& body(size_t size);
  // The greeting and the answered call.
  Script& call();
  // The last listen: a DONE event, then the hang-up.
  Script& done();

 private:
  sim::ScriptedPeer& peer_;
};

// Writes one run's conversation.
using Scripter = std::function<void(Script&)>;

}  // namespace tandrel::bench

#endif  // TANDREL_BENCH_SCRIPT_H_
