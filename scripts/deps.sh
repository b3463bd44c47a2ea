#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building, testing and the cross build.
#   deps.sh            everything scripts/test.sh needs
#   deps.sh programs   only what building the host programs needs (scripts/run.sh)
#   deps.sh bench      everything scripts/test.sh needs, and valgrind for the
#                      instruction counts of scripts/bench.sh
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
# The configuration of the tree looks for GoogleTest.
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
if [ "${1:-}" != programs ]; then
  command -v arm-none-eabi-g++ >/dev/null || need+=(gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib)
  # The ARM run: the suite built for 32-bit ARM Linux (GoogleTest from Debian's
  # sources) and run under qemu-arm.
  command -v arm-linux-gnueabihf-g++ >/dev/null || need+=(g++-arm-linux-gnueabihf)
  [ -f /usr/arm-linux-gnueabihf/lib/libc.a ] || need+=(libc6-dev-armhf-cross)
  [ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
  command -v qemu-arm >/dev/null || need+=(qemu-user)
  [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
  command -v clang++ >/dev/null || need+=(clang)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-dev)
  command -v python3 >/dev/null || need+=(python3)
fi
if [ "${1:-}" = bench ]; then
  command -v valgrind >/dev/null || need+=(valgrind)
fi
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  echo "[deps] installing: ${need[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${need[@]}" >/dev/null
fi
