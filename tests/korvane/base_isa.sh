#!/usr/bin/env bash
# Fails when the baseline engine library holds an instruction beyond baseline x86-64 (SSE2): BMI1,
# BMI2, POPCNT, LZCNT, MOVBE or anything VEX/EVEX-encoded (AVX, AVX2, FMA, F16C, AVX-512).
# "tzcnt" is allowed: it is GCC's "rep bsf", which processors without BMI1 run as BSF, and the
# compiler emits it only where BSF's result is the same.
# Usage: base_isa.sh LIBRARY...
set -euo pipefail
listing=$(objdump -d --no-show-raw-insn "$@")
found=$(awk -F'\t' 'NF >= 2 {
    split($2, w, " ")
    m = w[1]
    if (m ~ /^(pext|pdep|popcnt|lzcnt|andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|rorx|sarx|shlx|shrx|movbe|adcx|adox)$/ ||
        (m ~ /^v/ && m !~ /^verr|^verw/) || $2 ~ /%[yz]mm|%k[0-7]/)
      print w[1]
  }' <<<"$listing")
if [ -n "$found" ]; then
  echo "instructions beyond baseline x86-64:" >&2
  sort <<<"$found" | uniq -c | sort -rn | head -20 >&2
  exit 1
fi
echo "baseline only: $(grep -c $'\t' <<<"$listing") instructions checked"
