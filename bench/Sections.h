// The sections of the benchmark table, one function each, in the order the
// driver prints them. Each measures its runs and prints its part of the
// table with its goals' verdicts.
//
// Each throws std::runtime_error when a run's exchange or exit status is not
// the expected one (the stand-in section also when velkord-sim cannot be
// started, read or stopped), and std::system_error when the spawner's
// launcher is gone. Called from the driver's one measuring thread.
#ifndef TANDREL_BENCH_SECTIONS_H_
#define TANDREL_BENCH_SECTIONS_H_

#include "bench/Runner.h"
#include "bench/Spawner.h"

namespace tandrel::bench {

// 1. A whole "call" run.
void CallRun(Spawner& spawner, const Settings& settings);
// 2. The upload of "-a play".
void Uploads(Spawner& spawner, const Settings& settings);
// 3. The event loop.
void EventLoop(Spawner& spawner, const Settings& settings);
// 4. Long lines: an answer line, and a line inside an event.
void LongLine(Spawner& spawner, const Settings& settings);
// 5. The stand-in velkord-sim as a process of its own: calls per second, memory.
void StandInFigures(const Settings& settings);

}  // namespace tandrel::bench

#endif  // TANDREL_BENCH_SECTIONS_H_
