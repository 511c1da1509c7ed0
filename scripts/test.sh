#!/usr/bin/env bash
# Every test of the project: the suite with warnings as errors, the suite
# under AddressSanitizer/UndefinedBehaviorSanitizer (LeakSanitizer on), the
# tests of shared connections under ThreadSanitizer, a short run of each fuzz
# harness, and one smoke run of each benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --workflow --preset ci
cmake --workflow --preset asan
cmake --workflow --preset tsan
fuzz/run.sh "${FUZZ_SECONDS:-60}"
scripts/bench.sh --smoke
