#include "bench/Runner.h"

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>
#include <stdexcept>
#include <utility>

#include "sim/ScriptedPeer.h"

namespace tandrel::bench {

Program Client(const Settings& settings, std::string label, std::vector<std::string> options) {
  options.insert(options.begin(), settings.client);
  options.insert(options.end(), {"-n", kNumber, "-p", kPort});
  return {std::move(label), std::move(options)};
}

Program Also(const Settings& settings, std::vector<std::string> options) {
  Settings also = settings;
  also.client = settings.also;
  return Client(also, "tandrelclient, --also", std::move(options));
}

Program Minimal(std::string label, std::vector<std::string> rest) {
  rest.insert(rest.begin(), {TANDREL_MINIMAL_BINARY, kPort, kNumber});
  return {std::move(label), std::move(rest)};
}

void RunOnce(Spawner& spawner, const Program& program, const Scripter& scripter, Figures& out) {
  sim::ScriptedPeer peer;
  peer.setStepTimeout(std::chrono::seconds(20));
  Script script(peer);
  scripter(script);
  peer.start();
  std::vector<std::string> argv = program.argv;
  std::replace(argv.begin(), argv.end(), std::string(kPort), std::to_string(peer.port()));
  const Spawner::Usage usage = spawner.run(argv);
  const sim::ScriptedPeer::Result result = peer.finish();
  std::string fault;
  if (!result.ok) {
    fault = result.error;
  } else if (result.received != peer.expected() || result.counted != peer.expectedCount()) {
    fault = "the client sent bytes beyond the script";
  } else if (!WIFEXITED(usage.status) || WEXITSTATUS(usage.status) != program.exitStatus) {
    fault = "exit status " + std::to_string(WIFEXITED(usage.status) ? WEXITSTATUS(usage.status)
                                                                    : 128 + WTERMSIG(usage.status));
  }
  if (!fault.empty()) {
    throw std::runtime_error(program.label + ": " + fault + "\n" + spawner.errors());
  }
  out.wall.add(usage.wallSeconds);
  out.cpu.add(usage.cpuSeconds);
  out.peak.add(static_cast<double>(usage.peakKiB) * 1024);
  out.faults.add(static_cast<double>(usage.pageFaults));
}

// Each round runs every program once, so that the machine's drifts touch
// them alike. The order changes from round to round (a fixed shuffle, the
// same in every benchmark run): a run inherits the state of memory that the
// run before it left, warm huge pages or cold ones, and no program should
// always follow the same one.
std::vector<Figures> Measure(Spawner& spawner, const std::vector<Program>& programs,
                             const Scripter& scripter, int runs) {
  std::vector<Figures> figures(programs.size());
  std::vector<size_t> order(programs.size());
  std::iota(order.begin(), order.end(), 0);
  std::mt19937 shuffler(20261215);
  for (int round = 0; round < runs; ++round) {
    std::shuffle(order.begin(), order.end(), shuffler);
    for (size_t i : order) RunOnce(spawner, programs[i], scripter, figures[i]);
  }
  return figures;
}

}  // namespace tandrel::bench
