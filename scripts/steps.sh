#!/usr/bin/env bash
# Step timing for the test command and CI. Sourced: `qx_step NAME CMD...` runs CMD and adds a
# line "NAME<TAB>wall s<TAB>cpu s" to $QX_STEP_LOG (cpu = user + system time of every process
# the step waited for). Run as `bash scripts/steps.sh report FILE` it prints the table.

# qx_cpu_seconds VAR: sets VAR to the CPU seconds of this shell's finished children so far.
# `times` must run in this shell itself (in a command substitution it would count the
# subshell's children), so its output goes through a file.
qx_cpu_seconds() {
  local f
  f=$(mktemp)
  times >"$f"
  printf -v "$1" '%s' "$(awk 'NR == 2 {
         n = 0
         for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); n += p[1] * 60 + p[2] }
         printf "%.1f", n
       }' "$f")"
  rm -f "$f"
}

qx_step() {
  local name=$1
  shift
  local t0 c0 t1 c1
  t0=$(date +%s.%N)
  qx_cpu_seconds c0
  echo "== step: $name"
  "$@"
  t1=$(date +%s.%N)
  qx_cpu_seconds c1
  local wall cpu
  wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.0f", b - a }')
  cpu=$(awk -v a="$c0" -v b="$c1" 'BEGIN { printf "%.0f", b - a }')
  echo "== step: $name: ${wall} s wall, ${cpu} CPU-s"
  if [ -n "${QX_STEP_LOG:-}" ]; then
    printf '%s\t%s\t%s\n' "$name" "$wall" "$cpu" >>"$QX_STEP_LOG"
  fi
}

qx_steps_report() {
  local log=$1
  [ -s "$log" ] || return 0
  echo
  # The free space is printed because a full disk fails a build step with nothing else to
  # point at it.
  echo "== steps on $(nproc) cores, $(df -Pk . | awk 'NR == 2 { printf "%.1f", $4 / 1048576 }') GB free on disk at the end:"
  awk -F'\t' '{ printf "  %-34s %7s s wall %8s CPU-s\n", $1, $2, $3; w += $2; c += $3 }
              END { printf "  %-34s %7s s wall %8s CPU-s\n", "total", w, c }' "$log"
}

if [ "${BASH_SOURCE[0]}" = "$0" ] && [ "${1:-}" = report ]; then
  qx_steps_report "$2"
fi
