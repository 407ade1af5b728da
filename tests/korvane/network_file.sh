#!/usr/bin/env bash
# Fails unless the network tool, run afresh, writes the shipped network file byte for byte.
# Usage: network_file.sh TOOL SHIPPED_FILE
set -euo pipefail
tool=$1 shipped=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$tool" "$dir/made.nnue"
if ! cmp "$dir/made.nnue" "$shipped"; then
  echo "the tool does not make the shipped network $shipped" >&2
  exit 1
fi
echo "reproduced: $(stat -c %s "$shipped") bytes"
