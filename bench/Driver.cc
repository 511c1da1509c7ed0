// bench_driver: measures tandrelclient against the minimal clients of
// bench_minimal_client, side by side in one run, and the stand-in
// velkord-sim against bench_minimal_server, and prints one table.
//
//   bench_driver [--smoke] [--scratch DIR]
//                [--only call|upload|events|longline|standin] [--client PATH]
//                [--also PATH]
//
// --client measures another build of tandrelclient in place of this one's,
// for trying a change side by side with the minimal clients; --also measures
// one in the call and upload sections next to this one's, in the same rounds.
//
// Every run is a whole process against a scripted peer in this process that
// costs little: it answers from scripts held in memory and counts upload
// bodies through a large buffer without keeping them. A run whose exchange
// differs from the script, or that exits with another status than its own
// (0, or 1 for the report of an unreadable number), stops
// the benchmark with status 1, so the smoke mode (each measurement once, at
// the smallest size) checks the exchanges too; it asserts nothing about time.
// The stand-in section instead runs the servers as processes and is their
// client from threads of this one, which stops the benchmark in the same way
// at any answer beyond the exchange. Upload files are made in the scratch
// directory (default: a new one under /tmp) and deleted again.
//
// The sections live in files of their own (bench/Sections.h); this file
// reads the command line, makes the spawner first of all and runs them.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/Runner.h"
#include "bench/Sections.h"
#include "bench/Spawner.h"

namespace tandrel::bench {

namespace {

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one.empty() ? "?" : one;
}

}  // namespace

int Run(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--smoke") {
      settings.smoke = true;
    } else if (arg == "--scratch" && i + 1 < argc) {
      settings.scratch = argv[++i];
    } else if (arg == "--only" && i + 1 < argc) {
      settings.only = argv[++i];
    } else if (arg == "--client" && i + 1 < argc) {
      settings.client = argv[++i];
    } else if (arg == "--also" && i + 1 < argc) {
      settings.also = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: bench_driver [--smoke] [--scratch DIR] [--only "
                   "call|upload|events|longline|standin] "
                   "[--client PATH] [--also PATH]\n");
      return 2;
    }
  }
  bool ownScratch = false;
  if (settings.scratch.empty()) {
    char pattern[] = "/tmp/tandrel-bench-XXXXXX";
    if (!::mkdtemp(pattern)) {
      std::perror("mkdtemp");
      return 1;
    }
    settings.scratch = pattern;
    ownScratch = true;
  }
  if (settings.smoke) {
    settings.callRuns = 1;
    settings.uploads = {{1, {1, 1}, {1, 1}}};
    settings.coldRest = 0;
    settings.events = 1000;
    settings.eventRuns = 1;
  }
  int status = 0;
  try {
    // First of all: the launcher must be forked while this process is small.
    Spawner spawner(settings.scratch + "/stderr.txt");
    std::printf(
        "tandrelclient benchmarks%s: %ld cores, load average %s; medians, spread ± is half "
        "the interquartile range; ratios are medians of the ratios within each round\n",
        settings.smoke ? " (smoke: each once, smallest size)" : "", ::sysconf(_SC_NPROCESSORS_ONLN),
        LoadAverage().c_str());
    std::fflush(stdout);
    const auto wanted = [&](const char* section) {
      return settings.only.empty() || settings.only == section;
    };
    if (wanted("call")) CallRun(spawner, settings);
    std::fflush(stdout);
    if (wanted("upload")) Uploads(spawner, settings);
    std::fflush(stdout);
    if (wanted("events")) EventLoop(spawner, settings);
    std::fflush(stdout);
    if (wanted("longline")) LongLine(spawner, settings);
    std::fflush(stdout);
    if (wanted("standin")) StandInFigures(settings);
  } catch (const std::exception& failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "bench_driver: %s\n", failure.what());
    status = 1;
  }
  std::filesystem::remove(settings.scratch + "/stderr.txt");
  if (ownScratch) std::filesystem::remove_all(settings.scratch);
  return status;
}

}  // namespace tandrel::bench

int main(int argc, char** argv) { return tandrel::bench::Run(argc, argv); }
