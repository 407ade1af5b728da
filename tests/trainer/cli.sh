#!/usr/bin/env bash
# The trainer program end to end on a small fixture: convert, train, resume, export, check, errors.
# Usage: cli.sh TRAINER FIXTURE
set -euo pipefail
trainer=$1
fixture=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$("$trainer" convert "$work/data.cache" "$fixture" 2>"$work/err")
grep -qx "$fixture: 403 lines, 400 accepted, 3 rejected (1 fields, 1 FEN, 0 score, 1 result)" <<<"$out" ||
  fail "convert said: $out"
[ "$(wc -l <"$work/err")" -eq 3 ] || fail "convert reported: $(cat "$work/err")"
grep -q "selfplay.txt:203: bad result: 1-0" "$work/err" || fail "no line number for the bad result"
[ "$(stat -c %s "$work/data.cache")" -eq $((16 + 400 * 32)) ] || fail "cache size"

out=$("$trainer" train --checkpoint "$work/a.ckpt" --export "$work/a.nnue" --epochs 2 --batch 32 \
  --threads 2 --validation 0.1 --seed 3 "$work/data.cache")
grep -q "^epoch 2/2: training loss 0\.[0-9]*, validation loss 0\.[0-9]*" <<<"$out" || fail "train said: $out"
[ "$(stat -c %s "$work/a.nnue")" -eq 1607744 ] || fail "network size"

# The checkpoint exports to the very network that training wrote, and resumes.
"$trainer" export "$work/a.ckpt" "$work/b.nnue"
cmp -s "$work/a.nnue" "$work/b.nnue" || fail "export of the checkpoint differs"
"$trainer" train --checkpoint "$work/c.ckpt" --resume "$work/a.ckpt" --epochs 1 --batch 32 --threads 1 \
  "$work/data.cache" >/dev/null

out=$("$trainer" check "$work/a.nnue" "$work/data.cache")
grep -q "^400 positions: 0 differ from the engine; quantised loss 0\." <<<"$out" || fail "check said: $out"

# Errors: a usage error is exit code 2, a bad file exit code 1; nothing is left half written.
status=0; "$trainer" train --checkpoint "$work/d.ckpt" --epochs x "$work/data.cache" 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "bad option gave $status"
status=0; "$trainer" train --checkpoint "$work/d.ckpt" "$fixture" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] && grep -q "not a training-data cache" "$work/err" || fail "text as cache gave $status"
status=0; "$trainer" export "$fixture" "$work/e.nnue" 2>/dev/null || status=$?
[ "$status" -eq 1 ] && [ ! -e "$work/e.nnue" ] || fail "text as checkpoint gave $status"
echo ok
