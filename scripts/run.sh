#!/usr/bin/env bash
# Builds everything and runs the firmware programs on the host, each with the
# simulated Linux side in the same process. Extra arguments go to the programs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/host -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/host -j"$(nproc)" >/dev/null
status=0
for prog in tavrinel coswenna; do
  if [ -x build/host/programs/$prog ]; then
    echo "=== $prog"
    build/host/programs/$prog --data-dir "${DATA_DIR:-build/data}/$prog" "$@" || status=$?
  else
    echo "=== $prog: not built yet (its host program does not exist yet)"
  fi
done
exit $status
