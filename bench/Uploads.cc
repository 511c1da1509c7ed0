// The upload of "-a play": tandrelclient against the minimal senders that
// hold the file in one buffer (a), with huge pages populated up front as
// tandrelclient's own buffer is, and plain, and the one that streams it (b),
// each with warm memory and with cold. Every sender first looks the server
// up, back and forth, as tandrelclient must before it uploads: the lookups
// are a fixed cost that decides the smallest size, and a sender without
// them would not be like for like.
//
// Warm: the run follows at once a run of the same program, whose freed
// pages it gets back. Cold: the run follows a rest of Settings::coldRest
// seconds, in which the kernel hands the free memory back to the host of
// this virtual machine (free page reporting); each page that the run then
// touches is made afresh on the host too, some three times the cost of a
// warm one. Cold is the normal case for a program started once per call.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <stdexcept>
#include <thread>

#include "bench/Sections.h"
#include "bench/Table.h"

namespace tandrel::bench {

namespace {

// A file of `mib` MiB whose bytes are not all alike, left in the page cache.
std::string MakeFile(const std::string& dir, size_t mib) {
  const std::string path = dir + "/upload-" + std::to_string(mib) + "MiB.wav";
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(kMiB);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + i / 4093);
  for (size_t i = 0; i < mib; ++i) {
    block[0] = static_cast<char>(i);
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
  return path;
}

struct WarmAndCold {
  std::vector<Figures> warm, cold;
};

// Rounds in a fixed shuffled order, as Measure() runs them. In each, a
// program runs cold after the rest (in the first `runs[i].cold` rounds) or
// else unmeasured, and then at once warm (in the first `runs[i].warm`
// rounds), so that a warm run always gets what the same program has just
// freed. The rounds that a program has both runs in are side by side with
// the other programs' same rounds.
WarmAndCold MeasureBoth(Spawner& spawner, const Settings& settings,
                        const std::vector<Program>& programs, const Scripter& scripter,
                        const std::vector<WarmCold>& runs) {
  WarmAndCold figures{std::vector<Figures>(programs.size()), std::vector<Figures>(programs.size())};
  std::vector<size_t> order(programs.size());
  std::iota(order.begin(), order.end(), 0);
  std::mt19937 shuffler(20261215);
  const auto rest = std::chrono::duration<double>(settings.coldRest);
  int rounds = 0;
  for (const WarmCold& r : runs) rounds = std::max({rounds, r.warm, r.cold});
  for (int round = 0; round < rounds; ++round) {
    std::shuffle(order.begin(), order.end(), shuffler);
    for (size_t i : order) {
      if (round < runs[i].cold) {
        std::this_thread::sleep_for(rest);
        RunOnce(spawner, programs[i], scripter, figures.cold[i]);
      } else if (round < runs[i].warm) {
        Figures unused;
        RunOnce(spawner, programs[i], scripter, unused);
      }
      if (round < runs[i].warm) RunOnce(spawner, programs[i], scripter, figures.warm[i]);
    }
  }
  return figures;
}

}  // namespace

void Uploads(Spawner& spawner, const Settings& settings) {
  std::printf(
      "\n2. The upload, \"-a play\": whole runs; throughput is the file's size over the median "
      "wall time\n"
      "memory warm: at once after a run of the same program; cold: after %.0f s of rest, the "
      "memory freed before gone back to the host\n"
      "the goal is against (a) huge pages, populated up front: one buffer, made as tandrelclient "
      "makes its own;\n"
      "the references, in fewer rounds: (a) a plain one-buffer sender, and (b) streaming, the "
      "limit that no one-buffer sender reaches;\n"
      "every sender first looks the server up, back and forth, as tandrelclient must\n",
      settings.coldRest);
  const std::vector<int> w = {10, 8, 38, 6, 17, 17, 8, 8, 12, 13, 8, 8};
  Row({"size", "memory", "sender", "runs", "wall", "CPU", "MiB/s", "faults", "peak", "vs (a) huge",
       "vs (a)", "vs (b)"},
      w);
  const double goal = 0.9;
  for (const UploadSize& sizeRuns : settings.uploads) {
    const size_t mib = sizeRuns.mib;
    const std::string path = MakeFile(settings.scratch, mib);
    const std::string name = std::filesystem::path(path).filename();
    const size_t size = mib * kMiB;
    // The first two are judged, tandrelclient against its reference; the
    // others only show what a user might compare with.
    std::vector<Program> programs = {
        Client(settings, "tandrelclient -a play", {"-a", "play", "-f", path}),
        Minimal("(a) huge pages, populated up front", {"populate", path}),
        Minimal("(a) one buffer", {"whole", path}),
        Minimal("(b) streaming 256 KiB pieces", {"stream", path}),
    };
    std::vector<WarmCold> runs = {sizeRuns.judged, sizeRuns.judged, sizeRuns.references,
                                  sizeRuns.references};
    if (!settings.also.empty()) {
      programs.push_back(Also(settings, {"-a", "play", "-f", path}));
      runs.push_back(sizeRuns.judged);
    }
    const Scripter upload = [&](Script& s) {
      s.call()
          .line("put " + name + " " + std::to_string(size))
          .body(size)
          .answer("ok\n")
          .line("play " + name)
          .answer("ok=1\n")
          .line("del " + name)
          .answer("ok\n")
          .done();
    };
    const WarmAndCold both = MeasureBoth(spawner, settings, programs, upload, runs);
    std::filesystem::remove(path);
    double peak = 0;
    std::string verdicts;
    for (const auto& [memory, f] : {std::pair{"warm", &both.warm}, std::pair{"cold", &both.cold}}) {
      // Throughput against the senders: their wall time over this one's,
      // over the rounds that both ran in.
      const Samples& huge = (*f)[1].wall;
      const Samples& a = (*f)[2].wall;
      const Samples& b = (*f)[3].wall;
      for (size_t i = 0; i < programs.size(); ++i) {
        const Figures& row = (*f)[i];
        Row({i > 0                           ? ""
             : memory == std::string("warm") ? std::to_string(mib) + " MiB"
                                             : "",
             i == 0 ? memory : "", programs[i].label, std::to_string(row.wall.count()),
             Timed(row.wall), Timed(row.cpu),
             Format("%.0f", static_cast<double>(mib) / row.wall.median()),
             Format("%.0f", row.faults.median()), MiB(row.peak.max()),
             Ratio(huge.medianRatioTo(row.wall)), Ratio(a.medianRatioTo(row.wall)),
             Ratio(b.medianRatioTo(row.wall))},
            w);
      }
      peak = std::max(peak, (*f)[0].peak.max());
      const double judged = huge.medianRatioTo((*f)[0].wall);
      verdicts += std::string(verdicts.empty() ? "" : ", ") + memory + " " + Ratio(judged) + " " +
                  Verdict(settings, judged >= goal);
    }
    const double limit = static_cast<double>(size + 4 * kMiB);
    std::printf("%*sgoals: tandrelclient vs (a) huge pages >= %.1f: %s; peak <= %s %s\n",
                w[0] + w[1], "", goal, verdicts.c_str(), MiB(limit).c_str(),
                Verdict(settings, peak <= limit).c_str());
  }
}

}  // namespace tandrel::bench
