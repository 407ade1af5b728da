#!/usr/bin/env bash
# Runs the perft dump of both engine builds and fails unless their outputs are identical.
# Usage: builds_agree.sh DUMP_AVX2 DUMP_BASE [RUNNER for the base dump, e.g. qemu-x86_64 -cpu qemu64]
set -euo pipefail
avx2=$1 base=$2
shift 2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$avx2" >"$dir/avx2.txt"
"$@" "$base" >"$dir/base.txt"
if ! cmp -s "$dir/avx2.txt" "$dir/base.txt"; then
  echo "korvane-avx2 and korvane-base differ:" >&2
  diff "$dir/avx2.txt" "$dir/base.txt" | head -40 >&2
  exit 1
fi
echo "identical: $(wc -l <"$dir/avx2.txt") lines"
