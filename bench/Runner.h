// The runner of the whole-run benchmarks: the settings of one benchmark run,
// the programs under measurement (tandrelclient and the minimal clients) and
// the rounds that run each of them against a fresh scripted peer.
//
// RunOnce() and Measure() throw std::runtime_error when a run's exchange or
// exit status is not the expected one, and std::system_error when the
// spawner's launcher is gone. Used from the driver's one measuring thread.
#ifndef TANDREL_BENCH_RUNNER_H_
#define TANDREL_BENCH_RUNNER_H_

#include <string>
#include <vector>

#include "bench/Samples.h"
#include "bench/Script.h"
#include "bench/Spawner.h"

namespace tandrel::bench {

// The measured runs of one program with warm and with cold memory.
struct WarmCold {
  int warm;
  int cold;
};

// One size of the upload section: the runs of tandrelclient and of the
// sender its goal is judged against, and the fewer runs of the senders that
// are printed for reference only.
struct UploadSize {
  size_t mib;
  WarmCold judged;
  WarmCold references;
};

struct Settings {
  bool smoke = false;
  std::string scratch;
  std::string only;  // one section alone, or all when empty
  std::string client = TANDREL_CLIENT_BINARY;
  std::string also;  // another build of tandrelclient for the call and upload sections, or none
  int callRuns = 1001;
  // A 1 MiB run takes some 10 ms, and its ratio lies within a few percent
  // of the goal: its warm rounds cost little, so there are enough of them
  // for two runs of the benchmarks to give the same verdict.
  std::vector<UploadSize> uploads = {{1, {301, 11}, {41, 3}},
                                     {64, {21, 9}, {7, 3}},
                                     {256, {15, 9}, {5, 3}},
                                     {1024, {9, 7}, {3, 3}}};
  // Seconds of rest before each cold run: long enough for the memory that
  // the runs before freed to go back to the host.
  double coldRest = 4;
  int events = 100000;
  int eventRuns = 5;
};

// Stands in a program's arguments for the port of the peer of each run.
inline constexpr char kPort[] = "{port}";

struct Program {
  std::string label;
  std::vector<std::string> argv;  // the path first; kPort for the port
  int exitStatus = 0;             // the status that the run must end with
};

// tandrelclient with `options`, calling kNumber at the peer's port.
Program Client(const Settings& settings, std::string label, std::vector<std::string> options);

// The --also build of tandrelclient with `options`, as Client() makes it.
Program Also(const Settings& settings, std::vector<std::string> options);

// bench_minimal_client with `rest` after the port and the number.
Program Minimal(std::string label, std::vector<std::string> rest);

struct Figures {
  Samples wall, cpu, peak, faults;
};

// One run of `program` against a fresh peer that follows `scripter`, its
// figures added to `out`.
void RunOnce(Spawner& spawner, const Program& program, const Scripter& scripter, Figures& out);

// `runs` rounds, each running every program once; the figures of each
// program, in the order of `programs`.
std::vector<Figures> Measure(Spawner& spawner, const std::vector<Program>& programs,
                             const Scripter& scripter, int runs);

}  // namespace tandrel::bench

#endif  // TANDREL_BENCH_RUNNER_H_
