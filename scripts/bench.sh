#!/usr/bin/env bash
# Builds the benchmark programs (bench/) in build/bench (Release) and runs them:
# first Google Benchmark's time per iteration of every case, then, under
# callgrind, the instructions per iteration of each case: a figure that does not
# depend on the machine's load and can be compared from run to run.
#
#   scripts/bench.sh [regex]    only the cases whose name matches (e.g. pdo, tavrinel/)
#
# ITERATIONS (default 10000) sets how many iterations callgrind counts per case;
# NO_COUNT=1 skips the counting. Cases where other tasks take part (marked
# real_time) count every task's instructions over the counted iterations, so they
# vary by a few percent from run to run; the others are exact.
set -euo pipefail
cd "$(dirname "$0")/.."
filter=${1:-.}
iterations=${ITERATIONS:-10000}
build=build/bench

bash scripts/deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target fw_bench -j"$(nproc)" >/dev/null

progs=()
for p in tavrinel coswenna; do
  exe="$build/bench/fw_bench_$p"
  if [ -x "$exe" ]; then progs+=("$exe"); else echo "=== fw_bench_$p: not built"; fi
done
[ ${#progs[@]} -gt 0 ] || { echo "bench: no benchmark program was built"; exit 1; }

echo "=== time per iteration"
for exe in "${progs[@]}"; do
  "$exe" --benchmark_filter="$filter"
done

[ "${NO_COUNT:-0}" = 1 ] && exit 0
if ! command -v valgrind >/dev/null; then
  echo "=== instructions per iteration: skipped (valgrind is missing: apt-get install valgrind)"
  exit 0
fi

echo "=== instructions per iteration (callgrind, $iterations iterations after 100 of warm-up)"
out="$build/callgrind"
rm -rf "$out"
mkdir -p "$out"
printf '%-32s %16s\n' "case" "instructions"
status=0
for exe in "${progs[@]}"; do
  while read -r name _; do
    [[ "$name" =~ $filter ]] || continue
    file="$out/${name//\//_}.out"
    # Counters are zeroed when the counted loop starts and dumped when it ends
    # (file.1), so set-up and tear-down stay out of the figure.
    if ! valgrind --tool=callgrind --callgrind-out-file="$file" \
         --zero-before=FW_BENCH_countLoop --dump-after=FW_BENCH_countLoop \
         "$exe" --count="$name" --iterations="$iterations" >"$file.log" 2>&1; then
      echo "bench: $name failed under callgrind, see $file.log"
      status=1
      continue
    fi
    ir=$(awk '/^summary:/ {print $2}' "$file.1" 2>/dev/null || true)
    if [ -z "$ir" ]; then
      echo "bench: $name: no callgrind dump of the counted loop"
      status=1
      continue
    fi
    awk -v n="$name" -v ir="$ir" -v it="$iterations" 'BEGIN { printf "%-32s %16.0f\n", n, ir / it }'
  done < <("$exe" --list)
done
exit $status
