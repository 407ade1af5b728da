#!/usr/bin/env bash
# Plays one engine against another with velmorun from varied openings (the ECO lines of at least
# eight plies that Debian's pgn-extract ships), each opening twice with colours reversed, and
# prints velmorun's results. The first engine must be a UCI engine; the second may be any of
# Debian's UCI engines by name (glaurung, toga2, stockfish). Both play with one thread and 64 MB of
# hash (glaurung would otherwise start seven threads).
# Usage: tools/trainer/match.sh ENGINE OPPONENT GAMES LIMIT [PGN] [SEED]
#   LIMIT is a velmorun engine setting: nodes=5000 for gating, tc=10+0.1 for strength.
set -euo pipefail
[ $# -ge 4 ] || { echo "usage: $0 ENGINE OPPONENT GAMES LIMIT [PGN] [SEED]" >&2; exit 2; }
engine=$1 opponent=$2 games=$3 limit=$4 pgn=${5:-/dev/null} seed=${6:-1}
root=$(cd "$(dirname "$0")/../.." && pwd)
velmorun=$root/build/release/src/bin/velmorun
[ -x "$velmorun" ] || { echo "$velmorun is not built: run scripts/build release" >&2; exit 1; }
export PATH="$PATH:/usr/games"
eco=/usr/share/pgn-extract/eco.pgn
[ -r "$eco" ] || { echo "$eco is missing: install pgn-extract" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
pgn-extract -pl8 -s -o "$dir/openings.pgn" "$eco" 2>/dev/null
"$velmorun" -engine cmd="$engine" name="${ENGINE_NAME:-$(basename "$engine")}" option.Threads=1 option.Hash=64 \
  -engine cmd="$opponent" name="${OPPONENT_NAME:-$(basename "$opponent")}" option.Threads=1 option.Hash=64 \
  -each "$limit" timemargin=100 \
  -openings file="$dir/openings.pgn" format=pgn order=random -srand "$seed" \
  -rounds $(((games + 1) / 2)) -games 2 -concurrency "${CONCURRENCY:-$(nproc)}" \
  -ratinginterval 50 -pgnout file="$pgn" | grep -v '^Started game\|^Finished game'
