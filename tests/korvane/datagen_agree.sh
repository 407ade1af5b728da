#!/usr/bin/env bash
# One worker with one seed writes the same file in every run and from both engine builds, and every
# line of it passes the strict reading of the filter unchanged.
# Usage: datagen_agree.sh MODES_AVX2 MODES_BASE
set -euo pipefail
avx2=$1 base=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
run() { "$1" datagen --threads 1 --seed 20261214 --positions 150 --nodes 300 --out "$dir/$2" >/dev/null; }
run "$avx2" a1.txt
run "$avx2" a2.txt
run "$base" b.txt
for f in a2.txt b.txt; do
  if ! cmp -s "$dir/a1.txt" "$dir/$f"; then
    echo "datagen output differs: a1.txt and $f" >&2
    diff "$dir/a1.txt" "$dir/$f" | head -20 >&2
    exit 1
  fi
done
lines=$(wc -l <"$dir/a1.txt")
[ "$lines" -ge 150 ] || { echo "only $lines lines" >&2; exit 1; }
summary=$("$avx2" filter --in "$dir/a1.txt" --out "$dir/f.txt" --min-ply 0 --dedup 0 --few-pieces-one-in 1 2>&1)
expected="filter: $dir/a1.txt: $lines konum okundu; 0 erken (%0.0), 0 yinelenen (%0.0), 0 az taşlı (%0.0) atıldı; $lines yazıldı (%100.0)"
if [ "$summary" != "$expected" ] || ! cmp -s "$dir/a1.txt" "$dir/f.txt"; then
  echo "the filter does not take every line as it stands:" >&2
  echo "$summary" >&2
  exit 1
fi
echo "identical: $lines lines"
