#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (address and
# undefined-behaviour sanitizers) in build/fuzz and fuzzes each one for a
# bounded time, starting from its seed corpus in tests/fuzz/corpus/<target>/.
# Fails when a target crashes, hangs or breaks one of its checks; the input
# that did it is left in build/fuzz/artifacts/. Fix the fault, then keep that
# input as a regression seed in the target's corpus folder.
#
#   scripts/fuzz.sh [seconds per target, default 20] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-20}
shift || true

command -v clang++ >/dev/null || { echo "fuzz: clang++ is missing (apt-get install clang)"; exit 1; }
build=build/fuzz
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFW_FUZZ=ON -DSANITIZE=asan >/dev/null
cmake --build "$build" --target fuzz_all -j"$(nproc)" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for d in tests/fuzz/corpus/*/; do targets+=("$(basename "$d")"); done
fi

failed=0
mkdir -p "$build/artifacts"
for t in "${targets[@]}"; do
  exe="$build/tests/fuzz/$t"
  [ -x "$exe" ] || { echo "fuzz: $t: no such target"; failed=1; continue; }
  # New inputs go to a scratch folder, so the seed corpus stays as committed.
  work="$build/work/$t"
  rm -rf "$work"; mkdir -p "$work"
  echo "=== fuzz $t (${secs}s)"
  if "$exe" "$work" "tests/fuzz/corpus/$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$build/artifacts/$t-" -print_final_stats=1 >"$build/$t.log" 2>&1; then
    grep -E '^(stat::number_of_executed_units|Done)' "$build/$t.log" || true
  else
    echo "fuzz: $t FAILED; input in $build/artifacts/, log $build/$t.log"
    tail -n 40 "$build/$t.log"
    failed=1
  fi
done
exit $failed
