#!/usr/bin/env bash
# Positions per hour of self-play data generation at 5000 nodes per move.
# Usage: bench/datagen_rate.sh [threads (8)] [positions (20000)] [build folder (build/release)]
# Prints the wall-clock rate and, because a shared machine steals time, the rate per CPU second
# scaled to the thread count (what an otherwise idle machine with that many cores would reach).
set -euo pipefail
cd "$(dirname "$0")/.."
threads=${1:-8} positions=${2:-20000} build=${3:-build/release}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for flavour in avx2 base; do
  program=$build/bench/korvane_datagen_$flavour
  [ -x "$program" ] || { echo "missing $program: run scripts/build release" >&2; exit 1; }
  start=$(date +%s.%N)
  "$program" --threads "$threads" --nodes 5000 --positions "$positions" --seed 1 --out "$dir/$flavour.txt" \
    >/dev/null 2>"$dir/err"
  end=$(date +%s.%N)
  written=$(wc -l <"$dir/$flavour.txt")
  cpu=$(awk '$1 == "cpu" { print $2 }' "$dir/err")
  awk -v f="$flavour" -v n="$written" -v t="$threads" -v start="$start" -v end="$end" -v cpu="$cpu" \
    'BEGIN { wall = end - start; printf "korvane-%s: %d positions, %d threads, %.1f s wall, %.1f s CPU: %.0f positions/hour (wall), %.0f positions/hour (CPU-scaled to %d threads)\n",
             f, n, t, wall, cpu, n / wall * 3600, n / cpu * 3600 * t, t }'
done
