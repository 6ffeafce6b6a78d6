#!/usr/bin/env bash
# ./run.sh's demo and its port: with the port held by another process it says so and exits 1,
# never "listening"; KALTRIX_DEMO_PORT=N moves the simulator to N and puts Port=N into
# demo/Kaltrix.ini. run.sh runs from a copy in a fresh folder, with the built programs and
# without a display, so that it neither builds nor opens a window.
#   test_demo_port.sh SOURCE_DIR KALTRIX KALTRIX_CLI KALTRIX_RELAY_SIM
set -uo pipefail
source_dir=$1 sim=$4
# The default port is one for the whole machine: two checkouts testing at once would take it
# from each other between "held" and "taken", so the test waits for the other one to end.
exec 9>"${TMPDIR:-/tmp}/kaltrix-demo-port-34949.lock"
flock 9
work=$(mktemp -d)
holder_pid=
cleanup() {
    [ -z "$holder_pid" ] || { kill "$holder_pid" 2>/dev/null; wait "$holder_pid" 2>/dev/null; }
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/bin" "$work/repo"
ln -s "$2" "$work/bin/kaltrix"
ln -s "$3" "$work/bin/kaltrix-cli"
ln -s "$4" "$work/bin/kaltrix-relay-sim"
cp "$source_dir/run.sh" "$source_dir/packages.txt" "$work/repo/"
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

# Holds a port the way any other program would: a listening socket (the simulator's own).
# Sets held to the port held, empty when it could not be held. Not run in a subshell, so that
# holder_pid stays known here.
hold() {
    : > "$work/holder.out"
    "$sim" --listen "127.0.0.1:$1" > "$work/holder.out" 2>/dev/null &
    holder_pid=$!
    until grep -qx '[0-9][0-9]*' "$work/holder.out" || ! kill -0 "$holder_pid" 2>/dev/null; do
        sleep 0.05
    done
    held=$(head -n 1 "$work/holder.out")
}
release() {
    [ -n "$holder_pid" ] || return 0
    kill "$holder_pid" 2>/dev/null
    wait "$holder_pid" 2>/dev/null
    holder_pid=
}

# run.sh as a user starts it, here without a display; its status, stderr and Kaltrix.ini.
demo() {
    rm -rf "$work/repo/demo"
    (cd "$work/repo" && env -u DISPLAY -u WAYLAND_DISPLAY KALTRIX_DEMO_BIN="$work/bin" "$@" \
        ./run.sh) > "$work/out" 2> "$work/err" < /dev/null
    status=$?
    err=$(cat "$work/err")
    ini=$(tr -d '\r' < "$work/repo/demo/Kaltrix.ini" 2>/dev/null)
}

# The default port, held by another process (or by anything else already: taken either way).
hold 34949
demo
[ $status -eq 1 ] || fail "34949 taken: status $status"
grep -q 'Port 34949 on 127.0.0.1 is taken' <<<"$err" || fail "34949 taken: not told: $err"
grep -q 'KALTRIX_DEMO_PORT=' <<<"$err" || fail "34949 taken: the way out not told: $err"
! grep -q 'listening' <<<"$err" || fail "34949 taken: told listening: $err"
release

# A port of its own: taken too, then free.
hold 0
port=$held
[ -n "$port" ] || fail "no free port to hold"
demo KALTRIX_DEMO_PORT="$port"
[ $status -eq 1 ] || fail "$port taken: status $status"
grep -q "Port $port on 127.0.0.1 is taken" <<<"$err" || fail "$port taken: not told: $err"
! grep -q 'listening' <<<"$err" || fail "$port taken: told listening: $err"
release

demo KALTRIX_DEMO_PORT="$port"
[ $status -eq 0 ] || fail "$port free: status $status: $err"
grep -q "Register simulator listening on 127.0.0.1:$port " <<<"$err" || fail "$port free: $err"
grep -qx "Port=$port" <<<"$ini" || fail "$port free: Kaltrix.ini has no Port=$port: $ini"
grep -qx 'ServerIP=127.0.0.1' <<<"$ini" || fail "$port free: Kaltrix.ini: $ini"

# Without KALTRIX_DEMO_PORT the file names no port: the programs take 34949.
demo KALTRIX_DEMO_PORT=
! grep -q '^Port=' <<<"$ini" || fail "no KALTRIX_DEMO_PORT: Kaltrix.ini names a port: $ini"

for wrong in abc 0 65536 -1; do
    demo KALTRIX_DEMO_PORT="$wrong"
    [ $status -eq 2 ] || fail "KALTRIX_DEMO_PORT=$wrong: status $status"
    grep -q "KALTRIX_DEMO_PORT=$wrong is not a port number" <<<"$err" || fail "$wrong: $err"
done

[ $failures -eq 0 ] && echo "run.sh demo: every port case as expected" || exit 1
