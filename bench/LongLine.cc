// A long line: the client's peak memory for a line of many MiB, an answer
// line and a line inside an event, against the minimal reader of the same
// bytes.
#include <cstdio>

#include "bench/Sections.h"
#include "bench/Table.h"
#include "sim/EventBlock.h"

namespace tandrel::bench {

namespace {

// `mib` MiB of digits.
std::string Digits(size_t mib) {
  std::string digits;
  digits.reserve(mib * kMiB);
  for (size_t i = 0; i < mib * kMiB; ++i) digits += static_cast<char>('0' + i % 10);
  return digits;
}

// A program measured against the reader that does the same output work.
struct Pair {
  const char* label;
  size_t program, reader;
};

// The rows of `programs`, whose reading of a line of `line` bytes is
// measured in `f`, then one ratio row for each of `pairs`.
void PeakRows(const std::vector<Program>& programs, const std::vector<Figures>& f, double line,
              const std::vector<Pair>& pairs) {
  const std::vector<int> w = {30, 18, 18, 12, 14};
  Row({"", "wall", "CPU", "peak", "peak / line"}, w);
  for (size_t i = 0; i < programs.size(); ++i) {
    Row({programs[i].label, Timed(f[i].wall), Timed(f[i].cpu), MiB(f[i].peak.max()),
         Ratio(f[i].peak.max() / line)},
        w);
  }
  for (const Pair& pair : pairs) {
    const Figures& program = f[pair.program];
    const Figures& reader = f[pair.reader];
    Row({pair.label, Ratio(program.wall.medianRatioTo(reader.wall)),
         Ratio(program.cpu.medianRatioTo(reader.cpu)),
         Ratio(program.peak.medianRatioTo(reader.peak)), ""},
        w);
  }
}

// The call answered by "ok=" and a number longer than any integer: the
// client reads the line whole, then reports its NumberFormatException with
// the number on stderr and exits with status 1; the minimal reader writes the
// same report line.
void LongAnswer(Spawner& spawner, const Settings& settings, size_t mib, int runs) {
  Program client = Client(settings, "tandrelclient -a call", {"-a", "call"});
  client.exitStatus = 1;
  const std::vector<Program> programs = {client, Minimal("minimal reader, reporting", {"line"})};
  const std::string answer = "ok=" + Digits(mib) + "\n";
  const Scripter longAnswer = [&](Script& s) {
    s.answer("open=1\n").line(std::string("call ") + kNumber + " 60").answer(answer);
  };
  const std::vector<Figures> f = Measure(spawner, programs, longAnswer, runs);
  std::printf("\n4. A call answered by \"ok=\" and %zu MiB of digits (%d runs each)\n", mib, runs);
  const double line = static_cast<double>(answer.size());
  PeakRows(programs, f, line, {{"ratio", 0, 1}});
  const double limit = 3 * line + static_cast<double>(4 * kMiB);
  std::printf("goal: peak <= three lines and 4 MiB, %s: %s\n", MiB(limit).c_str(),
              Verdict(settings, f[0].peak.max() <= limit).c_str());
}

// The answered call, then a listen answered by a DONE event whose msisdn=
// line holds `mib` MiB of digits, then the hang-up that DONE asks for: the
// client reads the event, writes it out with -v, and exits with 0; each
// mode is held to the reader that writes the same (nothing, or the event's
// line).
void LongEvent(Spawner& spawner, const Settings& settings, size_t mib, int runs) {
  const std::vector<Program> programs = {
      Client(settings, "tandrelclient -a call", {"-a", "call"}),
      Client(settings, "tandrelclient -a call -v", {"-v", "-a", "call"}),
      Minimal("minimal reader", {"event"}),
      Minimal("minimal reader, verbose", {"event", "verbose"}),
  };
  const std::string msisdn = "msisdn=" + Digits(mib) + "\n";
  const std::string block = sim::EventBlock(
      {.msisdn = Digits(mib), .called = "1234567", .id = "12", .type = "3", .jobid = "1"});
  const Scripter longEvent = [&](Script& s) {
    s.call().line("listen 7").answer(block).line("hangup").answer("ok\n");
  };
  const std::vector<Figures> f = Measure(spawner, programs, longEvent, runs);
  std::printf(
      "\n   A listen answered by a DONE event whose msisdn= line holds %zu MiB of digits (%d runs "
      "each)\n",
      mib, runs);
  const double line = static_cast<double>(msisdn.size());
  PeakRows(programs, f, line, {{"ratio, quiet", 0, 2}, {"ratio, -v to verbose reader", 1, 3}});
  const double limit = 3 * line + static_cast<double>(4 * kMiB);
  std::printf("goal: peak <= three lines and 4 MiB, %s: quiet %s, verbose %s\n", MiB(limit).c_str(),
              Verdict(settings, f[0].peak.max() <= limit).c_str(),
              Verdict(settings, f[1].peak.max() <= limit).c_str());
}

}  // namespace

void LongLine(Spawner& spawner, const Settings& settings) {
  const size_t mib = settings.smoke ? 1 : 64;
  const int runs = settings.smoke ? 1 : 5;
  LongAnswer(spawner, settings, mib, runs);
  LongEvent(spawner, settings, mib, runs);
}

}  // namespace tandrel::bench
