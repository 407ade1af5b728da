#!/usr/bin/env bash
# Fails unless the network tool, run afresh, writes the material-counting network that training
# started from, byte for byte (its SHA-256 is recorded in engine/net/README.md).
# Usage: network_file.sh TOOL
set -euo pipefail
tool=$1
expected=12de237e618fdebdaecf26e42b090145179bb3d0f51f4a257cac95b53a539191
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$tool" "$dir/made.nnue"
made=$(sha256sum "$dir/made.nnue" | cut -d' ' -f1)
if [ "$made" != "$expected" ]; then
  echo "the tool makes a network with SHA-256 $made, not the material network $expected" >&2
  exit 1
fi
echo "reproduced: $(stat -c %s "$dir/made.nnue") bytes"
