#!/usr/bin/env bash
# The most memory the command line takes for a job over 64 registers read all at once
# (--devices, --jobs 64), each register's whole goods table (14000 records of about 80 bytes)
# into its file: peak resident size (ru_maxrss) as GNU time reports it. The simulator runs as a
# process of its own, so that nothing of its registers counts. The goal: under 150 MB.
#   bench/fleet_memory.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: fleet_memory.sh BUILD_DIR}
cli="$build/src/cli/kaltrix-cli"
sim="$build/tools/relay-sim/kaltrix-relay-sim"
registers=64
work=$(mktemp -d)
sim_pid=
finish() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap finish EXIT

port=$(python3 - "$work" "$registers" <<'PY'
import socket, sys
work, registers = sys.argv[1], int(sys.argv[2])
import os
with open(f"{work}/registers.txt", "w") as listing:
    for n in range(registers):
        device = f"M{100 + n}"
        listing.write(device + "\n")
        os.makedirs(f"{work}/state/{device}")
        with open(f"{work}/state/{device}/0.txt", "w", encoding="cp1251", newline="") as f:
            for k in range(1, 14001):
                f.write(f"{k};Хлеб пшеничный {device} {k};12.50;1.000;1;2;0;0;1;482000000{k};\r\n")
probe = socket.socket()
probe.bind(("127.0.0.1", 0))
print(probe.getsockname()[1])
probe.close()
PY
)
devices=()
while read -r device; do
    devices+=(--device "$device")
done <"$work/registers.txt"
"$sim" --listen "127.0.0.1:$port" --state "$work/state" --max-connections $((2 * registers)) \
    "${devices[@]}" >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), 0.1).close()" \
        2>/dev/null; then
        break
    fi
    sleep 0.1
done

mkdir "$work/out"
/usr/bin/time -f '%M %e' -o "$work/peak" "$cli" --config "$work/Kaltrix.ini" --server 127.0.0.1 \
    --port "$port" --devices "$work/registers.txt" --jobs "$registers" read 0 \
    --out-dir "$work/out" >/dev/null 2>"$work/err" || {
    echo "fleet read failed:" >&2
    tail -n 5 "$work/err" >&2
    exit 1
}
read -r peak_kb seconds < <(tail -n 1 "$work/peak")
files=$(find "$work/out" -type f -size +500k | wc -l)
printf 'fleet read %d registers x 14000 records at --jobs %d: peak %d MB (%.2f MB a register), %s s, goal < 150 MB\n' \
    "$registers" "$registers" $((peak_kb / 1024)) "$(echo "$peak_kb / 1024 / $registers" | bc -l)" \
    "$seconds"
[ "$files" -eq "$registers" ] || { echo "only $files of $registers files written" >&2; exit 1; }
[ "$peak_kb" -lt $((150 * 1024)) ]
