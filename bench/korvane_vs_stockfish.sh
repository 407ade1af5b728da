#!/usr/bin/env bash
# Single-thread search speed of both engine builds against Debian's stockfish, side by side in one
# run, alternating the programs so that a busy machine weighs on all alike; then the thread scaling
# and the answer delays of the avx2 build.
#   korvane: "bench [depth]" of the engine program when it is built, else the bench tool of the same
#            search (korvane_bench_<build>); stockfish: "bench 16 1 13" (16 MB, 1 thread, depth 13).
# Usage: bench/korvane_vs_stockfish.sh [BUILD_DIR [runs [depth]]]   (default build/release 3 6)
set -euo pipefail
dir=${1:-build/release}
runs=${2:-3}
depth=${3:-6}
stockfish=$(command -v stockfish || echo /usr/games/stockfish)

korvane() {  # build -> "nodes nps"
  local program="$dir/engine/korvane-$1"
  if [ -x "$program" ]; then "$program" bench "$depth"; else "$dir/bench/korvane_bench_$1" "$depth"; fi |
    awk '$2 == "nodes" && $4 == "nps" { print $1, $3 }'
}
stockfish_nps() {
  "$stockfish" bench 16 1 13 2>&1 | awk -F: '/Nodes\/second/ { gsub(/ /, "", $2); print $2 }'
}

best_sf=0; best_avx2=0; best_base=0; nodes_avx2=; nodes_base=
for ((i = 0; i < runs; i++)); do
  sf=$(stockfish_nps)
  read -r n_avx2 avx2 < <(korvane avx2)
  read -r n_base base < <(korvane base)
  echo "run $((i + 1)): stockfish $sf nps, korvane-avx2 $avx2 nps ($n_avx2 nodes), korvane-base $base nps ($n_base nodes)"
  ((sf > best_sf)) && best_sf=$sf
  ((avx2 > best_avx2)) && best_avx2=$avx2
  ((base > best_base)) && best_base=$base
  if [ -n "$nodes_avx2" ] && { [ "$n_avx2" != "$nodes_avx2" ] || [ "$n_base" != "$nodes_base" ]; }; then
    echo "node counts differ between runs" >&2; exit 1
  fi
  nodes_avx2=$n_avx2; nodes_base=$n_base
done
[ "$nodes_avx2" = "$nodes_base" ] || { echo "node counts differ between the builds: $nodes_avx2 / $nodes_base" >&2; exit 1; }

awk -v sf="$best_sf" -v a="$best_avx2" -v b="$best_base" -v n="$nodes_avx2" -v d="$depth" 'BEGIN {
  printf "best of runs: stockfish %d nps; korvane-avx2 %d nps (%.2fx stockfish); korvane-base %d nps (avx2 %.2fx base)\n", sf, a, a / sf, b, a / b
  printf "bench %d: %d nodes in both builds\n", d, n
}'

if [ -x "$dir/bench/korvane_search_bench_avx2" ]; then
  cores=$(nproc)
  one=$("$dir/bench/korvane_search_bench_avx2" threads 1 3000)
  many=$("$dir/bench/korvane_search_bench_avx2" threads "$cores" 3000)
  echo "$one"; echo "$many"
  awk -v a="$one" -v b="$many" -v c="$cores" 'BEGIN {
    split(a, x, " "); split(b, y, " "); printf "threads %d give %.2fx the single-thread nps\n", c, y[8] / x[8] }'
  "$dir/bench/korvane_search_bench_avx2" latency 1
  "$dir/bench/korvane_search_bench_avx2" latency "$cores"
fi
