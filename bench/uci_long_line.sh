#!/usr/bin/env bash
# How the engine's UCI loop copes with one very long input line: the seconds from start to exit for
# a line of N MB of one word, then "isready" and "quit" (median of 3 runs per size). Reading must
# grow linearly: twice the line, about twice the time.
# Usage: bench/uci_long_line.sh [sizes in MB ("10 40 80")] [build folder (build/release)]
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=${1:-10 40 80} build=${2:-build/release}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for flavour in avx2 base; do
  program=$build/engine/korvane-$flavour
  [ -x "$program" ] || { echo "missing $program: run scripts/build release" >&2; exit 1; }
  for mb in $sizes; do
    { head -c $((mb * 1048576)) /dev/zero | tr '\0' x; printf '\nisready\nquit\n'; } >"$dir/input"
    times=()
    for run in 1 2 3; do
      start=$(date +%s.%N)
      answer=$("$program" <"$dir/input")
      end=$(date +%s.%N)
      [ "$answer" = readyok ] || { echo "korvane-$flavour answered '$answer'" >&2; exit 1; }
      times+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')")
    done
    median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 2p)
    printf 'korvane-%s: %3d MB line: %s s (runs: %s)\n' "$flavour" "$mb" "$median" "${times[*]}"
  done
  rm -f "$dir/input"
done
