#!/usr/bin/env bash
# What opening a large PGN file costs velmora, which reads and parses it whole on the window's
# thread: a file of SIZE MB made of one 30-move game repeated is loaded through "--pgn" by an
# off-screen render (the same reading as Open PGN). Prints the median wall time of 3 runs and the
# highest peak resident memory (VmHWM, sampled every 0.1 s).
# Usage: bench/open_pgn_large.sh [SIZE in MB (100)] [build folder (build/release)]
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-100} build=${2:-build/release}
velmora=$build/src/bin/velmora
[ -x "$velmora" ] || { echo "missing $velmora: run scripts/build release" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

game='[Event "Bench"]
[Site "?"]
[Date "2026.01.01"]
[Round "1"]
[White "A"]
[Black "B"]
[Result "1/2-1/2"]

1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 7. Bb3 d6 8. c3 O-O
9. h3 Nb8 10. d4 Nbd7 11. c4 c6 12. cxb5 axb5 13. Nc3 Bb7 14. Bg5 b4 15. Nb1 h6
16. Bh4 c5 17. dxe5 Nxe4 18. Bxe7 Qxe7 19. exd6 Qf6 20. Nbd2 Nxd6 21. Nc4 Nxc4
22. Bxc4 Nb6 23. Ne5 Rae8 24. Bxf7+ Rxf7 25. Nxf7 Rxe1+ 26. Qxe1 Kxf7 27. Qe3 Qg5
28. Qxg5 hxg5 29. b3 Ke6 30. a3 Kd6 1/2-1/2

'
printf '%s' "$game" >"$dir/one.pgn"
one=$(stat -c %s "$dir/one.pgn")
games=$((size * 1048576 / one))
for ((i = 0; i < games; i += 1000)); do
  n=$((games - i < 1000 ? games - i : 1000))
  for ((j = 0; j < n; j++)); do printf '%s' "$game"; done
done >"$dir/big.pgn"
echo "$(stat -c %s "$dir/big.pgn") bytes, $games games"

times=() peak=0
for run in 1 2 3; do
  start=$(date +%s.%N)
  "$velmora" --no-settings --render "$dir/out.png" --pgn "$dir/big.pgn" >"$dir/out" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
    sleep 0.1
  done
  wait "$pid" || { echo "velmora failed:" >&2; cat "$dir/out" >&2; exit 1; }
  end=$(date +%s.%N)
  times+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }')")
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 2p)
printf 'open %d MB: median %s s (runs: %s), peak resident memory %d MB\n' "$size" "$median" "${times[*]}" $((peak / 1024))
