#!/usr/bin/env bash
# Builds the two programs and runs them on the host, each with the simulated
# Linux side in the same process.
#   run.sh [OPTIONS]            both programs, with options both take:
#                               --mac ADDR, --cycles N, --forever
#   run.sh tavrinel [OPTIONS]   tavrinel alone, with any of its options
#   run.sh coswenna [OPTIONS]   coswenna alone, with any of its options
# Records are kept in ${DATA_DIR:-build/data}/<program>. BIN_DIR=DIR runs the
# programs already built in DIR instead of building them; RUN_WITH="WORDS" runs
# them through those words (an emulator, e.g. "qemu-arm -cpu cortex-r5f").
# Exit status: the highest of the programs' (0 done, 1 failed, 2 bad usage or
# environment); 2 for an option that is not for both programs. Ctrl-C or
# SIGTERM is passed on to the program that runs, and no other starts; during
# the build it ends the build, and the status is 130 (Ctrl-C) or 143 (SIGTERM).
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

# Ctrl-C or SIGTERM, from here on: the first one is kept in stop; during the
# build it ends the build, later it goes on to the program that runs.
stop=
build=
child=
signals=0
end_build() { # the build's process group, or the process before it has made the group
  ( while kill -s TERM -- "-$1" 2>/dev/null || kill -s TERM "$1" 2>/dev/null; do sleep 0.1; done ) &
}
# True once the process holds SIGINT and SIGTERM back (blocked): one sent
# then waits until the program takes it.
holds_back() {
  local key mask
  while read -r key mask; do
    if [ "$key" = SigBlk: ]; then return $(( (0x$mask & 0x4002) != 0x4002 )); fi
  done <"/proc/$1/status"
  return 1
}
# Until the program holds them back (the moments after its start), a signal
# sent is dropped: send it again until one was sent while it held them back.
# The program's pid comes from its starter once it has started; a starter that
# has ended (with or without starting it) ends the delivery.
deliver() { # signal
  ( while :; do
      [ ! -e "$runs/status" ] && kill -0 "$child" 2>/dev/null || break
      prog_pid=
      read -r prog_pid <"$runs/pid" 2>/dev/null || :
      if [ -n "$prog_pid" ]; then
        held=0
        if holds_back "$prog_pid" 2>/dev/null; then held=1; fi
        kill -s "$1" "$prog_pid" 2>/dev/null || break
        [ "$held" = 0 ] || break
      fi
      sleep 0.05
    done ) &
}
pass_on() {
  signals=$((signals + 1))
  [ -n "$stop" ] || stop=$1
  if [ -n "$build" ]; then end_build "$build"; fi
  if [ -n "$child" ]; then deliver "$1"; fi
}
trap 'pass_on INT' INT
trap 'pass_on TERM' TERM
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
# Once the deliveries and the build's end are over.
leave() {
  until wait; do :; done
  exit "$1"
}
stopped_status() { if [ "$stop" = INT ]; then echo 130; else echo 143; fi; }

if [ -z "${BIN_DIR:-}" ]; then
  rc=0
  bash scripts/deps.sh programs || rc=$?
  [ -z "$stop" ] || exit "$(stopped_status)"
  [ "$rc" = 0 ] || exit "$rc"
  # The programs and what they need, nothing else, in a session of their own,
  # so that a signal to the script ends all of the build (cmake, the build
  # tool, the compilers) and none of it is left running.
  setsid bash -c 'cmake -S . -B build/host -DCMAKE_BUILD_TYPE=Debug >/dev/null &&
                  cmake --build build/host -j"$(nproc)" --target tavrinel coswenna >/dev/null' &
  build=$!
  [ -z "$stop" ] || end_build "$build"
  wait_for "$build" || rc=$?
  build=
  [ -z "$stop" ] || leave "$(stopped_status)"
  [ "$rc" = 0 ] || exit "$rc"
  BIN_DIR=build/host/programs
fi

# The program's pid and exit status, from its starter: bash may lose the status
# of a child whose end meets a signal to the script, so the starter, which
# takes no signal, waits for the program and keeps its status here.
runs=$(mktemp -d "${TMPDIR:-/tmp}/run.sh.XXXXXX")
trap 'rm -rf "$runs"' EXIT
forever=0
for a in "$@"; do
  if [ "$a" = --forever ]; then forever=1; fi
done
status=0
for prog in "${progs[@]}"; do
  [ -z "$stop" ] || break
  if [ ! -x "$BIN_DIR/$prog" ]; then
    echo "=== $prog: not built (no $BIN_DIR/$prog)"
    status=2
    continue
  fi
  # Started with SIGINT and SIGTERM held back (blocked, after ignored while
  # that is set up), as the program holds them from its first act on: one that
  # comes while it starts waits for it, and none ends it by the default action.
  # A signal that came since the check above starts nothing.
  rm -f "$runs/pid" "$runs/status"
  (
    trap '' INT TERM
    if [ -n "$stop" ]; then echo 0 >"$runs/status"; exit 0; fi
    echo "=== $prog"
    # shellcheck disable=SC2086  # RUN_WITH is a list of words
    env --block-signal=INT,TERM ${RUN_WITH:-} "$BIN_DIR/$prog" --data-dir "${DATA_DIR:-build/data}/$prog" "$@" &
    echo $! >"$runs/pid"
    rc=0
    wait $! || rc=$?
    echo "$rc" >"$runs/status"
  ) &
  child=$!
  [ -z "$stop" ] || deliver "$stop"
  wait_for "$child" || :
  child=
  # A starter that did not say (killed itself) counts as a failed run.
  rc=1
  read -r rc <"$runs/status" 2>/dev/null || rc=1
  # Ended by the signal's default action: it came before the start had set it
  # aside, so the program never ran its session.
  if [ -n "$stop" ] && { [ "$rc" = 130 ] || [ "$rc" = 143 ]; }; then
    rc=$((1 - forever))
  fi
  [ $rc -gt $status ] && status=$rc
done
leave $status
