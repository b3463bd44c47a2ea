#!/usr/bin/env bash
# Builds the two programs and runs them on the host, each with the simulated
# Linux side in the same process.
#   run.sh [OPTIONS]            both programs, with options both take:
#                               --mac ADDR, --cycles N, --forever
#   run.sh tavrinel [OPTIONS]   tavrinel alone, with any of its options
#   run.sh coswenna [OPTIONS]   coswenna alone, with any of its options
# Records are kept in ${DATA_DIR:-build/data}/<program>. BIN_DIR=DIR runs the
# programs and the launcher already built in DIR instead of building them;
# RUN_WITH="WORDS" runs the programs through those words (an emulator, e.g.
# "qemu-arm -cpu cortex-r5f"). Exit status: the highest of the programs' (0
# done, 1 failed, 2 bad usage or environment); 2 for an option that is not for
# both programs. Ctrl-C or SIGTERM is passed on to the program that runs, and
# no other starts: a program it kept from running counts as interrupted (1).
# Before the first one starts, any signal that ends the script (during the
# build, it ends the build too) gives 128 + the signal: 130 for Ctrl-C, 143
# for SIGTERM, 129 for a hang-up.

# Signals are taken before any command runs, since bash would drop a Ctrl-C
# that comes while it waits for one. The first is kept in stop as its number
# and ends the build; from the exec on, the launcher takes Ctrl-C and SIGTERM.
stop=
build=
signals=0
end_build() { # the build's process group, or the process before it has made the group
  ( while kill -s TERM -- "-$1" 2>/dev/null || kill -s TERM "$1" 2>/dev/null; do sleep 0.1; done ) &
}
on_signal() {
  signals=$((signals + 1))
  [ -n "$stop" ] || stop=$1
  if [ -n "$build" ]; then end_build "$build"; fi
}
trap 'on_signal 1' HUP; trap 'on_signal 2' INT; trap 'on_signal 3' QUIT; trap 'on_signal 13' PIPE; trap 'on_signal 15' TERM
set -euo pipefail
# The repository root, found without starting a command.
case "${BASH_SOURCE[0]}" in
  */*) root="${BASH_SOURCE[0]%/*}/.." ;;
  *) root=.. ;;
esac
if ! CDPATH= cd -- "$root" 2>/dev/null || [ ! -f scripts/run.sh ] || [ ! -f CMakeLists.txt ]; then
  echo "run.sh: cannot find the repository root from ${BASH_SOURCE[0]}: start it as bash <repository>/scripts/run.sh" >&2
  exit 2
fi

progs=(tavrinel coswenna)
case "${1:-}" in
  tavrinel|coswenna) progs=("$1"); shift ;;
  -h|--help) sed -n '2,17s/^# \{0,1\}//p' scripts/run.sh; exit 0 ;;
esac
if [ ${#progs[@]} -gt 1 ]; then
  args=("$@")
  i=0
  while [ $i -lt ${#args[@]} ]; do
    opt="${args[$i]}"
    case "$opt" in
      --mac|--cycles) i=$((i + 2)) ;;
      --forever) i=$((i + 1)) ;;
      --linux-mac-fault|--reset-type)
        owner=tavrinel
        [ "$opt" = --reset-type ] && owner=coswenna
        echo "run.sh: $opt is an option of $owner only: bash scripts/run.sh $owner $*" >&2
        exit 2 ;;
      --data-dir)
        echo "run.sh: each program keeps its records in \$DATA_DIR/<program>: set DATA_DIR, or name the program" >&2
        exit 2 ;;
      *)
        echo "run.sh: \"$opt\" is not an option both programs take (--mac, --cycles, --forever);" \
             "name the program for its own options: bash scripts/run.sh tavrinel|coswenna OPTIONS" >&2
        exit 2 ;;
    esac
  done
fi

# A signal ends a wait early: wait again until one ends with the process.
wait_for() {
  local seen rc
  while :; do
    seen=$signals
    rc=0
    wait "$1" || rc=$?
    if [ "$signals" = "$seen" ]; then return "$rc"; fi
  done
}

if [ -z "${BIN_DIR:-}" ]; then
  rc=0
  bash scripts/deps.sh programs || rc=$?
  [ -z "$stop" ] || exit $((128 + stop))
  [ "$rc" = 0 ] || exit "$rc"
  # The programs and what they need, nothing else, in a session of their own,
  # so that a signal to the script ends all of the build (cmake, the build
  # tool, the compilers) and none of it is left running.
  setsid bash -c 'cmake -S . -B build/host -DCMAKE_BUILD_TYPE=Debug >/dev/null &&
                  cmake --build build/host -j"$(nproc)" --target tavrinel coswenna launcher >/dev/null' &
  build=$!
  [ -z "$stop" ] || end_build "$build"
  wait_for "$build" || rc=$?
  build=
  if [ -n "$stop" ]; then
    # Once the build's end is over.
    until wait; do :; done
    exit $((128 + stop))
  fi
  [ "$rc" = 0 ] || exit "$rc"
  BIN_DIR=build/host/programs
fi
# From here a signal takes its default action until the launcher holds it
# back: it ends the script, or the launcher before any program has started,
# as a command stopped by it; none is caught and then lost in the exec.
trap - HUP INT QUIT PIPE TERM
[ -z "$stop" ] || exit $((128 + stop))
if [ ! -x "$BIN_DIR/launcher" ]; then
  echo "run.sh: no launcher in $BIN_DIR: build the target launcher there" >&2
  exit 2
fi
exec "$BIN_DIR/launcher" --bin-dir "$BIN_DIR" --data-dir "${DATA_DIR:-build/data}" --run-with "${RUN_WITH:-}" \
  "${progs[@]}" -- "$@"
