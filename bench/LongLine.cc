// A long line: the client's peak memory for an answer line of many MiB,
// against the minimal reader of the same line.
#include <cstdio>

#include "bench/Sections.h"
#include "bench/Table.h"

namespace tandrel::bench {

// The call answered by "ok=" and a number longer than any integer: the
// client reads the line whole, then reports its NumberFormatException and
// exits with status 1; the minimal reader only reads the line.
void LongLine(Spawner& spawner, const Settings& settings) {
  const size_t mib = settings.smoke ? 1 : 64;
  const int runs = settings.smoke ? 1 : 5;
  Program client = Client(settings, "tandrelclient -a call", {"-a", "call"});
  client.exitStatus = 1;
  const std::vector<Program> programs = {client, Minimal("minimal reader", {"line"})};
  std::string answer = "ok=";
  answer.reserve(answer.size() + mib * kMiB + 1);
  for (size_t i = 0; i < mib * kMiB; ++i) answer += static_cast<char>('0' + i % 10);
  answer += '\n';
  const Scripter longAnswer = [&](Script& s) {
    s.answer("open=1\n").line(std::string("call ") + kNumber + " 60").answer(answer);
  };
  const std::vector<Figures> f = Measure(spawner, programs, longAnswer, runs);
  std::printf("\n4. A call answered by \"ok=\" and %zu MiB of digits (%d runs each)\n", mib, runs);
  const std::vector<int> w = {24, 18, 18, 12, 14};
  Row({"", "wall", "CPU", "peak", "peak / line"}, w);
  const double line = static_cast<double>(answer.size());
  for (size_t i = 0; i < programs.size(); ++i) {
    Row({programs[i].label, Timed(f[i].wall), Timed(f[i].cpu), MiB(f[i].peak.max()),
         Ratio(f[i].peak.max() / line)},
        w);
  }
  Row({"ratio", Ratio(f[0].wall.medianRatioTo(f[1].wall)), Ratio(f[0].cpu.medianRatioTo(f[1].cpu)),
       Ratio(f[0].peak.medianRatioTo(f[1].peak)), ""},
      w);
  const double limit = 3 * line + static_cast<double>(4 * kMiB);
  std::printf("goal: peak <= three lines and 4 MiB, %s: %s\n", MiB(limit).c_str(),
              Verdict(settings, f[0].peak.max() <= limit).c_str());
}

}  // namespace tandrel::bench
