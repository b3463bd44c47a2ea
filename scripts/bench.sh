#!/usr/bin/env bash
# Builds the benchmark programs (bench/) in build/bench (Release) and runs them:
# first Google Benchmark's time per iteration of every case, then, under
# callgrind, the instructions per iteration of each case: a figure that does not
# depend on the machine's load and can be compared from run to run. Then the
# same count for the ARM build under qemu-arm (see below).
#
#   scripts/bench.sh [regex]    only the cases whose name matches (e.g. pdo, tavrinel/)
#
# ITERATIONS (default 10000) sets how many iterations callgrind counts per case;
# NO_COUNT=1 skips the counting, NO_ARM=1 the ARM build and its count,
# ARM_ITERATIONS (default 300) sets its iterations. A case counts only what the
# calling thread executes inside the counted loop, so the figure is the same in
# every run; cases where other tasks take part (marked real_time) count every
# task's instructions over the counted iterations, so they vary by a few
# percent from run to run.
set -euo pipefail
cd "$(dirname "$0")/.."
filter=${1:-.}
iterations=${ITERATIONS:-10000}
build=build/bench

bash scripts/deps.sh bench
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
status=0
declare -A host=()
if ! command -v valgrind >/dev/null; then
  echo "=== instructions per iteration: skipped (valgrind is missing: apt-get install valgrind)"
else
  echo "=== instructions per iteration (callgrind, $iterations iterations after 100 of warm-up)"
  out="$build/callgrind"
  rm -rf "$out"
  mkdir -p "$out"
  printf '%-32s %16s\n' "case" "instructions"
  for exe in "${progs[@]}"; do
    while read -r name rest; do
      [[ "$name" =~ $filter ]] || continue
      file="$out/${name//\//_}.out"
      if [[ "$rest" == *"(real_time)" ]]; then
        # Every thread: counters zeroed when the counted loop starts and dumped
        # when it ends (file.1), so set-up and tear-down stay out of the figure.
        opts=(--zero-before=FW_BENCH_countLoop --dump-after=FW_BENCH_countLoop)
        dump="$file.1"
      else
        # Only while the calling thread is inside the counted loop (callgrind
        # keeps the collection state per thread): tasks and the Linux side that
        # run meanwhile, by the host's timing, stay out.
        opts=(--collect-atstart=no --toggle-collect=FW_BENCH_countLoop)
        dump="$file"
      fi
      if ! valgrind --tool=callgrind --callgrind-out-file="$file" "${opts[@]}" \
           "$exe" --count="$name" --iterations="$iterations" >"$file.log" 2>&1; then
        echo "bench: $name failed under callgrind, see $file.log"
        status=1
        continue
      fi
      ir=$(awk '/^summary:/ {print $2}' "$dump" 2>/dev/null || true)
      if [ -z "$ir" ]; then
        echo "bench: $name: no callgrind dump of the counted loop"
        status=1
        continue
      fi
      host[$name]=$(awk -v ir="$ir" -v it="$iterations" 'BEGIN { printf "%.0f", ir / it }')
      printf '%-32s %16s\n' "$name" "${host[$name]}"
    done < <("$exe" --list)
  done
fi

# The same cases built for 32-bit ARM Linux (the R5F's data model and an
# instruction set it runs, cmake/arm-linux.cmake) and run under qemu-arm as a
# Cortex-R5F with a small plugin (bench/qemu_count.c) that adds up the
# instructions of every block the counting thread executes, from its first
# entry into FW_BENCH_countLoop to the end of that function's last block,
# divided by the iterations. Exact for cases the calling thread does alone
# (the warm-up and set-up stay out, as under callgrind); real_time cases are
# not counted here: what the other tasks execute meanwhile depends on how the
# emulator schedules them.
[ "${NO_ARM:-0}" = 1 ] && exit $status
if ! command -v qemu-arm >/dev/null || ! command -v arm-linux-gnueabihf-g++ >/dev/null; then
  echo "=== ARM instructions per iteration: skipped (needs qemu-user and g++-arm-linux-gnueabihf)"
  exit $status
fi
arm_iterations=${ARM_ITERATIONS:-300}
arm_build=build/bench-arm
cmake -S . -B "$arm_build" -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux.cmake \
      -DFW_GTEST_SOURCE=/usr/src/googletest -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$arm_build" --target fw_bench -j"$(nproc)" >/dev/null
plugin="$arm_build/qemu_count.so"
cc -shared -fPIC -O2 -Wall -Wextra -Werror -o "$plugin" bench/qemu_count.c
echo "=== instructions per iteration on 32-bit ARM (qemu-arm -cpu cortex-r5f, $arm_iterations iterations after 100 of warm-up)"
printf '%-32s %16s %16s\n' "case" "host" "ARM"
for p in tavrinel coswenna; do
  exe="$arm_build/bench/fw_bench_$p"
  [ -x "$exe" ] || continue
  read -r addr size _ < <(arm-linux-gnueabihf-nm -S "$exe" | grep ' T FW_BENCH_countLoop$')
  range="lo=$addr,hi=$(printf '%x' $((0x$addr + 0x$size)))"
  while read -r name rest; do
    [[ "$name" =~ $filter ]] || continue
    if [[ "$rest" == *"(real_time)" ]]; then
      printf '%-32s %16s %16s\n' "$name" "${host[$name]:--}" "real_time"
      continue
    fi
    log="$arm_build/${name//\//_}.log"
    if ! qemu-arm -cpu cortex-r5f -plugin "$plugin,$range" -d plugin \
         "$exe" --count="$name" --iterations="$arm_iterations" >"$log" 2>&1; then
      echo "bench: $name failed under qemu-arm, see $log"
      status=1
      continue
    fi
    n=$(grep -o 'count [0-9]*$' "$log" | awk '{ print $2 }' | tail -n 1)
    if [ -z "$n" ] || [ "$n" -eq 0 ]; then
      echo "bench: $name: no count of FW_BENCH_countLoop, see $log"
      status=1
      continue
    fi
    printf '%-32s %16s %16.0f\n' "$name" "${host[$name]:--}" "$(awk -v n="$n" -v it="$arm_iterations" 'BEGIN { print n / it }')"
  done < <(qemu-arm -cpu cortex-r5f "$exe" --list)
done
exit $status
