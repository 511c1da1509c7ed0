#!/usr/bin/env bash
# The benchmarks: builds the optimised benchmark targets (preset "bench"),
# measures whole runs of tandrelclient side by side with the minimal clients
# of bench/, and the stand-in velkord-sim beside the minimal server, and
# prints the table, then runs the micro-benchmarks of the client's pieces.
# With --smoke, as CI runs it, each measurement runs once at its smallest
# size, and the cold upload runs without their rest: nothing is asserted
# about time, only that every run keeps to its exchange and exits 0.
set -euo pipefail
cd "$(dirname "$0")/.."

driver=()
micro=()
case "${1:-}" in
  "") ;;
  --smoke)
    driver=(--smoke)
    micro=(--benchmark_min_time=0.0001)
    ;;
  *)
    echo "usage: scripts/bench.sh [--smoke]" >&2
    exit 2
    ;;
esac

cmake --preset bench >/dev/null
cmake --build --preset bench

# The upload files go here; they are large, so they go in any case.
scratch=$(mktemp -d /tmp/tandrel-bench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

build/bench/bench/bench_driver "${driver[@]}" --scratch "$scratch"
echo
echo "6. Micro-benchmarks of the client's pieces (Google Benchmark)"
build/bench/bench/bench_micro "${micro[@]}"
