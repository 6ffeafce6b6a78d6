#!/usr/bin/env bash
# The command line's full read of the goods table timed from outside, process start and
# file included, against bare-read (the same requests replayed, the answers only counted):
# a simulator keeping 14000 goods records, then RUNS pairs, A and B in turn, each timed by
# the shell's own clock. Prints the medians and the median of the pairs' ratios.
#   bench/outside_read.sh BUILD_DIR [RUNS]
set -euo pipefail

build=${1:?usage: outside_read.sh BUILD_DIR [RUNS]}
runs=${2:-30}
cli="$build/src/cli/kaltrix-cli"
sim="$build/tools/relay-sim/kaltrix-relay-sim"
bare="$build/bench/bare-read"
records=14000
work=$(mktemp -d)
sim_pid=

cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/state"
"$sim" --listen 127.0.0.1:0 --device BENCH --state "$work/state" --idle-timeout 0 \
    >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 100); do
    [ -s "$work/sim.out" ] && break
    sleep 0.05
done
port=$(head -n 1 "$work/sim.out")
[ -n "$port" ] || { echo "outside_read: the simulator did not start" >&2; exit 1; }

# Goods records as a technician's file holds them, written into the register once.
awk -v n="$records" 'BEGIN {
    for (k = 1; k <= n; ++k)
        printf "%d;Goods item %d;%d.50;%d.000;%d;%d;%d;0;1;48200%08d;\r\n",
               k, k, 100 + k % 900, k % 50, k % 7, k % 5, k % 3, k
}' >"$work/goods.txt"
link=(--server 127.0.0.1 --port "$port" --dev BENCH)
"$cli" "${link[@]}" write 0 --in "$work/goods.txt" --gather

a=("$cli" "${link[@]}" read 0 --out "$work/back.txt")
b=("$bare" 127.0.0.1 "$port" BENCH 0 "$records" 13)
"${a[@]}"
cmp -s "$work/back.txt" "$work/goods.txt" ||
    { echo "outside_read: the file read differs from the one written" >&2; exit 1; }
"${b[@]}" >/dev/null

seconds() { # runs the command, prints its wall time in seconds
    local t0=$EPOCHREALTIME
    "$@" >/dev/null
    local t1=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }'
}
: >"$work/times"
for _ in $(seq "$runs"); do
    ta=$(seconds "${a[@]}")
    tb=$(seconds "${b[@]}")
    echo "$ta $tb" >>"$work/times"
done
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ma=$(awk '{ print $1 }' "$work/times" | median)
mb=$(awk '{ print $2 }' "$work/times" | median)
mr=$(awk '{ print $1 / $2 }' "$work/times" | median)
printf 'kaltrix-cli read 0 (%d records): median %.1f ms\n' "$records" "$(awk -v s="$ma" 'BEGIN { print s * 1000 }')"
printf 'bare-read of the same requests:   median %.1f ms\n' "$(awk -v s="$mb" 'BEGIN { print s * 1000 }')"
printf 'ratio (median of %d pairs):        %.2f (goal: at most 1.30)\n' "$runs" "$mr"
