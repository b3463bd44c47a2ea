#!/usr/bin/env bash
# Builds and runs every test, in stages:
#   cross  the firmware folders built for the Cortex-R5F, stack and size report, heap check
#   fuzz   every libFuzzer target for a bounded time over its seeds
#   asan   the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer
#   tsan   the threaded and end-to-end tests under ThreadSanitizer
#   opt    the whole suite optimised (RelWithDebInfo), where faults that hide
#          behind undefined behaviour or uninitialised data show up
#   arm    the whole suite, the host programs and the firmware built for 32-bit
#          ARM Linux (the R5F's data model: ILP32, unsigned char, VFP hard
#          float) and run under qemu-arm as a Cortex-R5F
#
#   scripts/test.sh              every stage
#   scripts/test.sh STAGE...     only those stages, e.g. scripts/test.sh asan arm
set -euo pipefail
cd "$(dirname "$0")/.."
all=(cross fuzz asan tsan opt arm)
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=("${all[@]}")
for s in "${stages[@]}"; do
  case " ${all[*]} " in
    *" $s "*) ;;
    *) echo "test.sh: unknown stage \"$s\" (stages: ${all[*]})" >&2; exit 2 ;;
  esac
done
bash scripts/deps.sh
jobs=$(nproc)

run_suite() { # dir, cmake args, ctest args
  local dir=$1; shift
  local cargs=$1; shift
  echo "=== build $dir ($cargs)"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug $cargs >/dev/null
  cmake --build "$dir" -j"$jobs" >/dev/null
  echo "=== test $dir"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@"
}

stage_cross() {
  python3 scripts/stack_report.py --selftest
  cmake -S . -B build/cross -DFW_CROSS=ON -DFW_STACK_REPORT=ON -DCMAKE_TOOLCHAIN_FILE=cmake/arm-r5f.cmake \
        -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
  cmake --build build/cross -j"$jobs" >/dev/null
  cmake --build build/cross -j"$jobs" --target stack_report heap_check
}
stage_fuzz() { bash scripts/fuzz.sh "${FUZZ_SECONDS:-20}"; }
stage_asan() { run_suite build/asan "-DSANITIZE=asan"; }
stage_tsan() { run_suite build/tsan "-DSANITIZE=tsan" -L "threaded|e2e"; }
stage_opt() { run_suite build/opt "-DCMAKE_BUILD_TYPE=RelWithDebInfo"; }
# Static, so qemu-arm needs no ARM libraries; GoogleTest from its sources.
stage_arm() {
  run_suite build/arm "-DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux.cmake -DFW_GTEST_SOURCE=/usr/src/googletest -DCMAKE_BUILD_TYPE=RelWithDebInfo"
}

start=$SECONDS
for s in "${stages[@]}"; do
  echo "=== stage $s"
  t=$SECONDS
  "stage_$s"
  echo "=== stage $s passed in $((SECONDS - t)) s"
done
echo "=== all passed in $((SECONDS - start)) s"
