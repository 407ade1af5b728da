#!/usr/bin/env bash
# Builds korvane-avx2 with another network embedded, for gating a candidate against the shipped one.
# Usage: tools/trainer/candidate.sh NETWORK BUILD_FOLDER   (the program is BUILD_FOLDER/engine/korvane-avx2)
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 NETWORK BUILD_FOLDER" >&2; exit 2; }
network=$(realpath "$1") folder=$2
cd "$(dirname "$0")/../.."
cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_NETWORK="$network" \
  -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF >/dev/null
cmake --build "$folder" --target korvane-avx2 korvane-base >/dev/null
echo "$folder/engine/korvane-avx2: $("$folder/engine/korvane-avx2" bench 2>&1 | tail -1)"
