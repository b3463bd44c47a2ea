#!/usr/bin/env bash
# Heap check of the firmware archives of the cross build: lists every object
# that refers to an allocator (malloc, calloc, realloc, free and relatives,
# operator new and delete, OSAL_MEMORY_calloc and OSAL_MEMORY_free) and fails
# unless the allow-list names that object and symbol with a reason. The
# firmware allocates nothing after start-up; the list holds its few start-up
# allocations (the stack's start-up lists) and the deferred record answers.
#
#   heap_check.sh [--nm arm-none-eabi-nm] [--allow scripts/heap_allow.txt] ARCHIVE...
set -euo pipefail
nm=arm-none-eabi-nm
allow="$(dirname "$0")/heap_allow.txt"
archives=()
while [ $# -gt 0 ]; do
  case "$1" in
    --nm) nm=$2; shift 2 ;;
    --allow) allow=$2; shift 2 ;;
    *) archives+=("$1"); shift ;;
  esac
done
[ ${#archives[@]} -gt 0 ] || { echo "heap check: no archive given"; exit 1; }

heap='^(malloc|calloc|realloc|reallocarray|free|memalign|aligned_alloc|posix_memalign|valloc|pvalloc|strdup|strndup|_malloc_r|_calloc_r|_realloc_r|_free_r|pvPortMalloc|vPortFree|operator new|operator new\[\]|operator delete|operator delete\[\]|OSAL_MEMORY_calloc|OSAL_MEMORY_free)$'

# Allow-list: "OBJECT SYMBOL REASON...", OBJECT a glob on the source file name
# of the object (e.g. pn_app_iod_device.cpp), SYMBOL as listed below.
mapfile -t rules < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$allow")
for r in "${rules[@]}"; do
  read -r _o _s reason <<<"$r"
  [ -n "${reason:-}" ] || { echo "heap check: $allow: a rule needs a reason: $r"; exit 1; }
done

found=0
failed=0
used=()
for a in "${archives[@]}"; do
  [ -f "$a" ] || continue
  # "archive:member: U symbol", symbols demangled (operator new(unsigned int)).
  while IFS= read -r line; do
    loc=${line%%: *}
    member=${loc##*:}
    sym=$(sed -E 's/^.*[[:space:]]U[[:space:]]+//; s/\(.*$//' <<<"$line")
    [[ "$sym" =~ $heap ]] || continue
    src=${member%.obj}
    src=${src%.o}
    found=$((found + 1))
    verdict="FAIL"
    for i in "${!rules[@]}"; do
      read -r o s reason <<<"${rules[$i]}"
      # shellcheck disable=SC2053  # globs on purpose
      if [[ "$src" == $o && "$sym" == "$s" ]]; then
        verdict="allowed: $reason"
        used[$i]=1
        break
      fi
    done
    echo "$(basename "$a")($member): $sym: $verdict"
    [ "$verdict" = "FAIL" ] && failed=1
  done < <("$nm" -A -u -C "$a" 2>/dev/null || true)
done
for i in "${!rules[@]}"; do
  [ -n "${used[$i]:-}" ] || echo "note: allow-list rule matched nothing: ${rules[$i]}"
done
if [ $failed -ne 0 ]; then
  echo "heap check: FAILED (heap use outside $allow)"
  exit 1
fi
echo "heap check: ok ($found allowed references)"
