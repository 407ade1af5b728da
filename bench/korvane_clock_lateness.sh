#!/usr/bin/env bash
# How late clock answers arrive on a busy machine: HOGS busy loops run beside bench/clock_lateness
# (built with the benchmarks), which plays GAMES self-play games per engine at BASE_MS + INC_MS and
# reports flags, answer times and the delay of answers beyond the engines' own reported time.
# Usage: bench/korvane_clock_lateness.sh HOGS GAMES BASE_MS INC_MS ENGINE...
set -euo pipefail
[ $# -ge 5 ] || { echo "usage: $0 HOGS GAMES BASE_MS INC_MS ENGINE..." >&2; exit 2; }
hogs=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
program=$root/build/release/bench/clock_lateness
[ -x "$program" ] || { echo "$program is not built: run scripts/build release" >&2; exit 1; }

hog_pids=()
trap 'for pid in "${hog_pids[@]}"; do kill "$pid" 2>/dev/null || true; done' EXIT
for ((i = 0; i < hogs; ++i)); do
  sh -c 'while :; do :; done' &
  hog_pids+=($!)
done
echo "$hogs busy loops beside the engines"
"$program" "$@"
