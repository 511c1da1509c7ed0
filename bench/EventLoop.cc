// The event loop: many events that do not end a "call", quiet and verbose,
// against the minimal client of the same verbosity.
#include <cstdio>

#include "bench/Sections.h"
#include "bench/Table.h"

namespace tandrel::bench {

// Row i of the two tandrelclient programs (0 quiet, 1 verbose) is held to minimal row i + 2 of the
// same verbosity, so the order of `programs` sets the pairing.
void EventLoop(Spawner& spawner, const Settings& settings) {
  const std::vector<Program> programs = {
      Client(settings, "tandrelclient -a call", {"-a", "call"}),
      Client(settings, "tandrelclient -a call -v", {"-v", "-a", "call"}),
      Minimal("minimal client", {"call"}),
      Minimal("minimal client, verbose", {"call", "verbose"}),
  };
  // Kinds that do not end a "call": TIMEOUT, INCOMING, DIALTONE "#", CONNECTED.
  const std::vector<std::string> blocks = {EventBlock(0, 0, 0, 0), EventBlock(2, 0, 0, 0),
                                           EventBlock(4, 0, 35, 0), EventBlock(5, 0, 0, 0)};
  const int events = settings.events;
  const Scripter many = [&](Script& s) {
    s.call();
    // The four non-ending blocks cycle by index: with 1000 events, each kind is answered 250
    // times.
    for (int i = 0; i < events; ++i) s.line("listen 7").answer(blocks[i % blocks.size()]);
    s.done();
  };
  const std::vector<Figures> f = Measure(spawner, programs, many, settings.eventRuns);
  std::printf(
      "\n3. The event loop: %d events that do not end a \"call\", then DONE (%d runs each)\n",
      events, settings.eventRuns);
  const std::vector<int> w = {26, 18, 18, 18, 10};
  Row({"", "wall", "CPU", "CPU per event", "ratio"}, w);
  // CPU is shared over the events plus one, counting the closing DONE: 1000 events divide each
  // run's CPU by 1001.
  const double perEvent = 1.0 / (events + 1);
  std::vector<double> ratios;
  for (size_t i = 0; i < programs.size(); ++i) {
    // Only rows 0 and 1 push a ratio, so `ratios[i]` is read in the iteration that pushed it, and
    // exactly two ratios reach the verdict below.
    if (i < 2) ratios.push_back(f[i].cpu.medianRatioTo(f[i + 2].cpu));
    Row({programs[i].label, Timed(f[i].wall), Timed(f[i].cpu), Timed(f[i].cpu, perEvent),
         i < 2 ? Ratio(ratios[i]) : ""},
        w);
  }
  std::printf(
      "ratio: CPU time against the minimal client of the same verbosity; goal <= 1.3: quiet %s, "
      "verbose %s\n",
      Verdict(settings, ratios[0] <= 1.3).c_str(), Verdict(settings, ratios[1] <= 1.3).c_str());
}

}  // namespace tandrel::bench
