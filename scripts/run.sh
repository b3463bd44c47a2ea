#!/usr/bin/env bash
# Builds everything and runs the firmware programs on the host, each with the
# simulated Linux side in the same process.
#   run.sh [OPTIONS]            both programs, with options both take:
#                               --mac ADDR, --cycles N, --forever
#   run.sh tavrinel [OPTIONS]   tavrinel alone, with any of its options
#   run.sh coswenna [OPTIONS]   coswenna alone, with any of its options
# Records are kept in ${DATA_DIR:-build/data}/<program>. BIN_DIR=DIR runs the
# programs already built in DIR instead of building them; RUN_WITH="WORDS" runs
# them through those words (an emulator, e.g. "qemu-arm -cpu cortex-r5f").
# Exit status: the highest of the programs' (0 done, 1 failed, 2 bad usage or
# environment); 2 for an option that is not for both programs. Ctrl-C or
# SIGTERM is passed on to the program that runs, and no other starts.
set -euo pipefail
cd "$(dirname "$0")/.."

progs=(tavrinel coswenna)
case "${1:-}" in
  tavrinel|coswenna) progs=("$1"); shift ;;
  -h|--help) sed -n '2,14s/^# \{0,1\}//p' "$0"; exit 0 ;;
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

if [ -z "${BIN_DIR:-}" ]; then
  bash scripts/deps.sh
  cmake -S . -B build/host -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build build/host -j"$(nproc)" >/dev/null
  BIN_DIR=build/host/programs
fi
# Ctrl-C or SIGTERM goes on to the program that runs; the script stops there
# (no next program) and exits with the status the programs gave.
status=0
child=
signals=0
pass_on() {
  signals=$((signals + 1))
  if [ -n "$child" ]; then kill -s "$1" "$child" 2>/dev/null || true; fi
}
trap 'pass_on INT' INT
trap 'pass_on TERM' TERM
for prog in "${progs[@]}"; do
  [ "$signals" = 0 ] || break
  if [ -x "$BIN_DIR/$prog" ]; then
    echo "=== $prog"
    # shellcheck disable=SC2086  # RUN_WITH is a list of words
    ${RUN_WITH:-} "$BIN_DIR/$prog" --data-dir "${DATA_DIR:-build/data}/$prog" "$@" &
    child=$!
    # A signal ends a wait early: wait again until one ends with the
    # program's own status.
    while :; do
      seen=$signals
      rc=0
      wait "$child" || rc=$?
      [ "$signals" = "$seen" ] && break
    done
    child=
    [ $rc -gt $status ] && status=$rc
  else
    echo "=== $prog: not built (no $BIN_DIR/$prog)"
    status=2
  fi
done
exit $status
