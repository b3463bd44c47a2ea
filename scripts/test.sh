#!/usr/bin/env bash
# Builds and runs every test: the cross build of the firmware folders for the
# Cortex-R5F, a bounded run of every fuzz target, the address + undefined-behaviour
# build, the threaded and end-to-end tests under ThreadSanitizer, the plain build, optimised
# (RelWithDebInfo) so faults that hide behind undefined behaviour or
# uninitialised data show up, and the ARM run: the whole suite, the host
# programs and the firmware built for 32-bit ARM Linux (the R5F's data model:
# ILP32, unsigned char, VFP hard float) and run under qemu-arm as a Cortex-R5F.
#
#   scripts/test.sh          everything
#   scripts/test.sh arm      only the ARM run
set -euo pipefail
cd "$(dirname "$0")/.."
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

arm_run() {
  # Static, so qemu-arm needs no ARM libraries; GoogleTest from its sources.
  run_suite build/arm "-DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux.cmake -DFW_GTEST_SOURCE=/usr/src/googletest -DCMAKE_BUILD_TYPE=RelWithDebInfo"
}
if [ "${1:-}" = arm ]; then
  arm_run
  exit 0
fi

echo "=== cross build for the Cortex-R5F, stack and size report, heap check"
python3 scripts/stack_report.py --selftest
cmake -S . -B build/cross -DFW_CROSS=ON -DFW_STACK_REPORT=ON -DCMAKE_TOOLCHAIN_FILE=cmake/arm-r5f.cmake \
      -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake --build build/cross -j"$jobs" >/dev/null
cmake --build build/cross -j"$jobs" --target stack_report heap_check

echo "=== fuzz targets (clang, bounded)"
bash scripts/fuzz.sh "${FUZZ_SECONDS:-20}"

run_suite build/asan "-DSANITIZE=asan"
run_suite build/tsan "-DSANITIZE=tsan" -L "threaded|e2e"
run_suite build/opt "-DCMAKE_BUILD_TYPE=RelWithDebInfo"
arm_run
