#!/usr/bin/env bash
# Every test of the project: the suite with warnings as errors, the same
# suite against the optimised build that is installed, the suite
# under AddressSanitizer/UndefinedBehaviorSanitizer (LeakSanitizer on), the
# tests of shared connections under ThreadSanitizer, a short run of each fuzz
# harness, and one smoke run of each benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each step says how long it took, so that a slow machine shows where.
step() {
  local start=$SECONDS
  "$@"
  echo "test.sh: '$*' took $((SECONDS - start)) s"
}

step cmake --workflow --preset ci
step cmake --workflow --preset ci-release
step cmake --workflow --preset asan
step cmake --workflow --preset tsan
step fuzz/run.sh "${FUZZ_SECONDS:-60}"
step scripts/bench.sh --smoke
echo "test.sh: all steps passed in $SECONDS s"
