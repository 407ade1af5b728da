#!/usr/bin/env bash
# Runs the evaluation benchmark of both engine builds, alternating them several times so that a busy
# machine weighs on both alike, and prints the best ns per call of each and the ratio base/avx2 (how
# many times faster the avx2 build is).
# Usage: bench/nnue_ratio.sh [BUILD_DIR [iterations [runs]]]   (default build/release 1000000 3)
set -euo pipefail
dir=${1:-build/release}
iterations=${2:-1000000}
runs=${3:-3}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for ((i = 0; i < runs; i++)); do
  for build in avx2 base; do
    "$dir/bench/nnue_bench_$build" "$iterations" | awk -v b="$build" '$NF == "ns" { print b, $1, $2 }' >>"$out"
  done
done
awk '
  { key = $2; if (!(key in order)) { order[key] = ++n; names[n] = key }
    if (!(($1, key) in best) || $3 < best[$1, key]) best[$1, key] = $3 }
  END {
    printf "%-16s %10s %10s %8s\n", "loop", "avx2 ns", "base ns", "ratio"
    for (i = 1; i <= n; i++) { k = names[i]
      printf "%-16s %10.1f %10.1f %7.2fx\n", k, best["avx2", k], best["base", k], best["base", k] / best["avx2", k] }
  }' "$out"
