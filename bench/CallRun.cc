// The whole "call" run: tandrelclient against the minimal client, and
// against the minimal client that also looks the server up.
#include <cstdio>

#include "bench/Sections.h"
#include "bench/Table.h"

namespace tandrel::bench {

void CallRun(Spawner& spawner, const Settings& settings) {
  const std::vector<Program> programs = {
      Client(settings, "tandrelclient -a call", {"-a", "call"}),
      Minimal("minimal client", {"call"}),
      Minimal("minimal, resolving", {"call", "resolve"}),
  };
  const Scripter hangsUp = [](Script& s) {
    s.call().line("listen 7").answer(EventBlock(1, 0, 0, 2));
  };
  const std::vector<Figures> f = Measure(spawner, programs, hangsUp, settings.callRuns);
  std::printf("\n1. A whole \"call\" run, the callee hangs up at the first listen (%d runs each)\n",
              settings.callRuns);
  const std::vector<int> w = {29, 18, 18, 12, 10};
  Row({"", "wall", "CPU", "page faults", "peak"}, w);
  for (size_t i = 0; i < programs.size(); ++i) {
    Row({programs[i].label, Timed(f[i].wall), Timed(f[i].cpu), Format("%.0f", f[i].faults.median()),
         MiB(f[i].peak.max())},
        w);
  }
  const double wall = f[0].wall.medianRatioTo(f[1].wall);
  const double cpu = f[0].cpu.medianRatioTo(f[1].cpu);
  Row({"ratio (goal <= 1.3)", Ratio(wall), Ratio(cpu),
       Ratio(f[0].faults.medianRatioTo(f[1].faults)), ""},
      w);
  // The second minimal client also looks the server up as tandrelclient
  // must; against it the ratio shows what is left beyond that lookup.
  Row({"ratio to minimal, resolving", Ratio(f[0].wall.medianRatioTo(f[2].wall)),
       Ratio(f[0].cpu.medianRatioTo(f[2].cpu)), Ratio(f[0].faults.medianRatioTo(f[2].faults)), ""},
      w);
  std::printf("goal: wall %s, CPU %s\n", Verdict(settings, wall <= 1.3).c_str(),
              Verdict(settings, cpu <= 1.3).c_str());
}

}  // namespace tandrel::bench
