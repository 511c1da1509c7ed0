// The upload of "-a play": tandrelclient against the minimal senders, one
// buffer (a) in its variants and streaming (b).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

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

}  // namespace

void Uploads(Spawner& spawner, const Settings& settings) {
  std::printf(
      "\n2. The upload, \"-a play\": whole runs; throughput is the file's size over the median "
      "wall time\n");
  const std::vector<int> w = {10, 38, 17, 17, 8, 8, 12, 8, 8};
  Row({"size", "sender", "wall", "CPU", "MiB/s", "faults", "peak", "vs (a)", "vs (b)"}, w);
  for (const auto& [mib, runs] : settings.uploads) {
    const std::string path = MakeFile(settings.scratch, mib);
    const std::string name = std::filesystem::path(path).filename();
    const size_t size = mib * kMiB;
    const std::vector<Program> programs = {
        Client(settings, "tandrelclient -a play", {"-a", "play", "-f", path}),
        Minimal("(a) one buffer", {"whole", path}),
        Minimal("(a) one buffer, MADV_HUGEPAGE", {"huge", path}),
        Minimal("(a) huge pages, populated up front", {"populate", path}),
        Minimal("(a) one buffer, read 8 MiB at a time", {"pieces", path}),
        Minimal("(b) streaming 256 KiB pieces", {"stream", path}),
    };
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
    const std::vector<Figures> f = Measure(spawner, programs, upload, runs);
    std::filesystem::remove(path);
    // Throughput against (a) and (b): their wall time over this one's.
    const Samples& a = f[1].wall;
    const Samples& b = f.back().wall;
    for (size_t i = 0; i < programs.size(); ++i) {
      Row({i == 0 ? std::to_string(mib) + " MiB" : "", programs[i].label, Timed(f[i].wall),
           Timed(f[i].cpu), Format("%.0f", static_cast<double>(mib) / f[i].wall.median()),
           Format("%.0f", f[i].faults.median()), MiB(f[i].peak.max()),
           Ratio(a.medianRatioTo(f[i].wall)), Ratio(b.medianRatioTo(f[i].wall))},
          w);
    }
    const double limit = static_cast<double>(size + 4 * kMiB);
    std::printf("%*sgoals: tandrelclient vs (a) >= 0.9 %s, peak <= %s %s\n", w[0], "",
                Verdict(settings, a.medianRatioTo(f[0].wall) >= 0.9).c_str(), MiB(limit).c_str(),
                Verdict(settings, f[0].peak.max() <= limit).c_str());
  }
}

}  // namespace tandrel::bench
