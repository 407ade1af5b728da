#!/usr/bin/env bash
# What many search threads cost an engine program's answers, through UCI as a controller sees it:
# a fresh program per run sets Threads (until "readyok"), then answers "go depth 1", a clock search
# "go wtime 1000 btime 1000" (an answer after 1000 ms would lose on time) and "stop" 50 ms after
# "go infinite". Several programs (for example two builds) run alternately so that a busy machine
# weighs on all alike; medians and maxima in milliseconds.
# Usage: bench/korvane_threads_latency.sh THREADS RUNS PROGRAM...
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 THREADS RUNS PROGRAM..." >&2; exit 2; }
threads=$1 runs=$2
shift 2

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# One run of one program: prints "ready depth1 clock stop" in milliseconds.
one_run() {
  local program=$1 line t0 ready depth1 clock stop
  coproc ENGINE { "$program"; }
  local to=${ENGINE[1]} from=${ENGINE[0]}
  wait_for() { while read -r -t 120 line <&"$from"; do [[ $line == "$1"* ]] && return 0; done; return 1; }
  t0=$(now_ms)
  printf 'setoption name Threads value %s\nisready\n' "$threads" >&"$to"
  wait_for readyok
  ready=$(($(now_ms) - t0))
  t0=$(now_ms)
  echo "go depth 1" >&"$to"
  wait_for bestmove
  depth1=$(($(now_ms) - t0))
  t0=$(now_ms)
  echo "go wtime 1000 btime 1000" >&"$to"
  wait_for bestmove
  clock=$(($(now_ms) - t0))
  echo "go infinite" >&"$to"
  sleep 0.05
  t0=$(now_ms)
  echo "stop" >&"$to"
  wait_for bestmove
  stop=$(($(now_ms) - t0))
  echo quit >&"$to"
  wait "$ENGINE_PID" 2>/dev/null || true
  echo "$ready $depth1 $clock $stop"
}

declare -A results
for ((run = 0; run < runs; ++run)); do
  for program in "$@"; do results[$program]+="$(one_run "$program")"$'\n'; done
done
names=(setoption+isready go-depth-1 go-wtime-1000 stop)
for program in "$@"; do
  echo "$program, Threads $threads, $runs runs (median / max ms):"
  for column in 1 2 3 4; do
    sorted=$(printf '%s' "${results[$program]}" | awk -v c=$column '{ print $c }' | sort -n)
    printf '  %-18s %7d / %7d\n' "${names[column - 1]}" "$(sed -n "$(((runs + 1) / 2))p" <<<"$sorted")" \
      "$(tail -1 <<<"$sorted")"
  done
done
