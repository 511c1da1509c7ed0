#!/usr/bin/env bash
# Builds the fuzz harnesses (preset "fuzz") and runs each one for the given
# number of seconds (default 60) on its seed corpus, all at once. Saved
# reproducers of earlier findings are replayed first. Exits non-zero when any
# harness finds a crash, a hang, a sanitizer report or a broken property;
# the input that did it is kept under build/fuzz/artifacts/<harness>/.
set -u -o pipefail

seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$root/build/fuzz
harnesses=(answers options numbers)

cd "$root"
cmake --preset fuzz >/dev/null || exit 1
cmake --build --preset fuzz || exit 1

status=0
for h in "${harnesses[@]}"; do
  shopt -s nullglob
  saved=("$here/regressions/$h"/*)
  shopt -u nullglob
  if ((${#saved[@]})); then
    if ! "$build/fuzz/fuzz_$h" "${saved[@]}" >"$build/regressions-$h.log" 2>&1; then
      echo "fuzz_$h: a saved reproducer still fails; see $build/regressions-$h.log"
      status=1
    fi
  fi
done

pids=()
for h in "${harnesses[@]}"; do
  # The seeds stay as committed; what the fuzzer learns goes to the build tree.
  mkdir -p "$build/corpus/$h" "$build/artifacts/$h"
  dict=()
  [[ -f "$here/$h.dict" ]] && dict=(-dict="$here/$h.dict")
  "$build/fuzz/fuzz_$h" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$h/" "${dict[@]}" \
    "$build/corpus/$h" "$here/corpus/$h" >"$build/fuzz-$h.log" 2>&1 &
  pids+=($!)
done

for i in "${!harnesses[@]}"; do
  h=${harnesses[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz_$h: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$build/fuzz-$h.log" | tail -1)"
  else
    echo "fuzz_$h: FINDING; log $build/fuzz-$h.log, input in $build/artifacts/$h/"
    grep -E 'property violated|ERROR: |SUMMARY' "$build/fuzz-$h.log" | head -5
    status=1
  fi
done
exit $status
