// The whole "call" run: tandrelclient against the minimal client that looks
// the server up as tandrelclient must, and for information against the one
// that does not.
#include <cstdio>

#include "bench/Sections.h"
#include "bench/Table.h"

namespace tandrel::bench {

namespace {

// The median ratio and its 95 % interval, e.g. "1.17 (1.16-1.18)".
std::string RatioWithin(const Samples& ratios) {
  const auto [low, high] = ratios.medianInterval();
  return Ratio(ratios.median()) + " (" + Ratio(low) + "-" + Ratio(high) + ")";
}

}  // namespace

void CallRun(Spawner& spawner, const Settings& settings) {
  std::vector<Program> programs = {
      Client(settings, "tandrelclient -a call", {"-a", "call"}),
      Minimal("minimal, resolving", {"call", "resolve"}),
      Minimal("minimal client", {"call"}),
  };
  if (!settings.also.empty()) programs.push_back(Also(settings, {"-a", "call"}));
  const Scripter hangsUp = [](Script& s) {
    s.call().line("listen 7").answer(EventBlock(1, 0, 0, 2));
  };
  const std::vector<Figures> f = Measure(spawner, programs, hangsUp, settings.callRuns);
  std::printf("\n1. A whole \"call\" run, the callee hangs up at the first listen (%d runs each)\n",
              settings.callRuns);
  const std::vector<int> w = {42, 19, 19, 12, 10};
  Row({"", "wall", "CPU", "page faults", "peak"}, w);
  for (size_t i = 0; i < programs.size(); ++i) {
    Row({programs[i].label, Timed(f[i].wall), Timed(f[i].cpu), Format("%.0f", f[i].faults.median()),
         MiB(f[i].peak.max())},
        w);
  }
  // tandrelclient must look the server up, back and forth, before it
  // connects: the client that does the same is its like-for-like reference.
  // The one without lookups shows what those cost, and is not judged.
  const double goal = 1.2;
  // The row of program `i` against the resolving client, with the intervals.
  const auto againstResolving = [&](const std::string& label, size_t i) {
    Row({label, RatioWithin(f[i].wall.ratiosTo(f[1].wall)),
         RatioWithin(f[i].cpu.ratiosTo(f[1].cpu)), Ratio(f[i].faults.medianRatioTo(f[1].faults)),
         ""},
        w);
  };
  againstResolving(Format("vs minimal, resolving (goal <= %.1f)", goal), 0);
  Row({"vs minimal client (information, no goal)", Ratio(f[0].wall.medianRatioTo(f[2].wall)),
       Ratio(f[0].cpu.medianRatioTo(f[2].cpu)), Ratio(f[0].faults.medianRatioTo(f[2].faults)), ""},
      w);
  if (programs.size() > 3) againstResolving("--also vs minimal, resolving", 3);
  const Samples wall = f[0].wall.ratiosTo(f[1].wall);
  const Samples cpu = f[0].cpu.ratiosTo(f[1].cpu);
  std::printf(
      "goal: vs minimal, resolving <= %.1f (the median ratio; in brackets its 95%% interval): "
      "wall %s, CPU %s\n",
      goal, Verdict(settings, wall.median() <= goal).c_str(),
      Verdict(settings, cpu.median() <= goal).c_str());
}

}  // namespace tandrel::bench
