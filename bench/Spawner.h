// Spawner runs the programs under measurement, one at a time, and gives for
// each run its wall time, its CPU time (user and system), its page faults
// and its peak resident memory as the kernel accounts them (wait4).
//
// The kernel carries the peak of the process that a child was forked from
// into the child's own peak, so runs are not forked from the benchmark
// driver, whose scripts and threads make it large: the constructor forks a
// small launcher process once, and the launcher forks and executes every
// run. Construct the Spawner first thing in main(), before any thread starts
// and before any large allocation.
//
// A run's standard input and output are /dev/null; its standard error goes
// to a file that errors() reads back. The constructor throws
// std::system_error when the launcher cannot be made; run() throws it when
// the launcher is gone. Not thread-safe; the destructor ends the launcher.
#ifndef TANDREL_BENCH_SPAWNER_H_
#define TANDREL_BENCH_SPAWNER_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tandrel::bench {

class Spawner {
 public:
  struct Usage {
    double wallSeconds = 0;
    double cpuSeconds = 0;
    int64_t peakKiB = 0;
    int64_t pageFaults = 0;  // minor and major
    int status = 0;          // as wait4 gives it
  };

  // Forks the launcher; standard error of each run goes to `errorPath`.
  explicit Spawner(std::string errorPath);
  ~Spawner();
  Spawner(const Spawner&) = delete;
  Spawner& operator=(const Spawner&) = delete;

  // Runs `argv` (argv[0] the program's path) to its end and measures it.
  Usage run(const std::vector<std::string>& argv);

  // What the last run wrote on its standard error stream.
  std::string errors() const;

 private:
  std::string errorPath_;
  int channel_ = -1;
  pid_t launcher_ = -1;
};

}  // namespace tandrel::bench

#endif  // TANDREL_BENCH_SPAWNER_H_
