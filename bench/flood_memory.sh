#!/usr/bin/env bash
# velmorun's memory against an engine that floods "info" lines at full speed after "go": the
# game must end on time while velmorun's resident memory stays small.
# Usage: bench/flood_memory.sh [seconds on the flooder's clock (60)] [build folder (build/release)]
# Prints the median and the highest resident memory sampled every 0.5 s, the peak the kernel
# recorded (VmHWM), the wall time, and the game's result line.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60} build=${2:-build/release}
velmorun=$build/src/bin/velmorun fake=$build/tests/engine/fake_engine
for program in "$velmorun" "$fake"; do
  [ -x "$program" ] || { echo "missing $program: run scripts/build release" >&2; exit 1; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
basics='uci => say id name flood ; say uciok\nisready => say readyok\n'
printf '#!/bin/sh\nexec %q "%b%s"\n' "$(realpath "$fake")" "$basics" \
  'go* => flood 0 info depth 12 seldepth 20 score cp 31 nodes 123456 nps 987654 time 125 pv e2e4 e7e5 g1f3' \
  >"$dir/flooder"
printf '#!/bin/sh\nexec %q "%b"\n' "$(realpath "$fake")" "$basics" >"$dir/quiet"
chmod +x "$dir/flooder" "$dir/quiet"

start=$(date +%s.%N)
"$velmorun" -engine cmd="$dir/flooder" tc="$seconds" -engine cmd="$dir/quiet" tc="$seconds" -rounds 1 -games 1 \
  -pgnout "$dir/games.pgn" >"$dir/out" 2>&1 &
pid=$!
: >"$dir/samples"
peak=0
while kill -0 "$pid" 2>/dev/null; do
  status=$(cat "/proc/$pid/status" 2>/dev/null || true)
  rss=$(awk '/^VmRSS:/ { print $2 }' <<<"$status")
  hwm=$(awk '/^VmHWM:/ { print $2 }' <<<"$status")
  [ -n "$rss" ] && echo "$rss" >>"$dir/samples"
  [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
  sleep 0.5
done
wait "$pid" || true
end=$(date +%s.%N)
sort -n "$dir/samples" | awk -v peak="$peak" -v start="$start" -v end="$end" -v s="$seconds" '
  { v[NR] = $1 }
  END { printf "velmorun against a full-speed info flood, %d s clock: median %.1f MB, highest sample %.1f MB, VmHWM %.1f MB over %.1f s (%d samples)\n",
          s, v[int((NR + 1) / 2)] / 1024, v[NR] / 1024, peak / 1024, end - start, NR }'
grep '^Finished game' "$dir/out"
