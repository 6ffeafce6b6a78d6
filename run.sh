#!/usr/bin/env bash
# The one entry point.
#   ./run.sh          install what is missing, build, start the register simulator, open the client
#   ./run.sh test     install what is missing, build and run every test (debug and asan builds)
#   ./run.sh bench    build the release preset and run the benchmarks (JSON under build/bench/)
#   ./run.sh fuzz     build the libFuzzer harnesses with clang and run each for a short while
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

say() { printf '%s\n' "$*" >&2; }

install_packages() {
    local missing=() pkg
    while read -r pkg; do
        pkg=${pkg%%#*}
        pkg=$(echo "$pkg" | tr -d '[:space:]')
        [ -n "$pkg" ] || continue
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done < "$root/packages.txt"
    [ ${#missing[@]} -eq 0 ] && return 0
    say "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

build() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" -j "$jobs"
}

run_tests() {
    local preset status=0
    for preset in debug asan; do
        say "== $preset: build"
        build "$preset"
        say "== $preset: test"
        ctest --preset "$preset" -j "$jobs" || status=1
    done
    return $status
}

run_bench() {
    build release
    mkdir -p "$root/build/bench"
    local b
    for b in "$root"/build/release/bench/bench_*; do
        [ -x "$b" ] || continue
        say "== $(basename "$b")"
        QT_QPA_PLATFORM=offscreen "$b" --benchmark_out="$root/build/bench/$(basename "$b").json" \
            --benchmark_out_format=json
    done
}

run_fuzz() {
    build fuzz
    local f
    for f in "$root"/build/fuzz/fuzz/fuzz_*; do
        [ -x "$f" ] || continue
        say "== $(basename "$f")"
        mkdir -p "$root/build/fuzz/corpus/$(basename "$f")"
        "$f" -max_total_time="${FUZZ_SECONDS:-60}" "$root/build/fuzz/corpus/$(basename "$f")"
    done
}

run_demo() {
    build debug
    local bin="$root/build/debug"
    local demo="$root/demo" port=34949 device="DEMO1"
    mkdir -p "$demo"
    if [ ! -f "$demo/Kaltrix.ini" ]; then
        printf '[Communication]\r\nServerIP=127.0.0.1\r\nID_DEV=%s\r\n' "$device" > "$demo/Kaltrix.ini"
    fi
    local sim_pid=""
    if [ -x "$bin/tools/relay-sim/kaltrix-relay-sim" ]; then
        "$bin/tools/relay-sim/kaltrix-relay-sim" --listen "127.0.0.1:$port" --device "$device" \
            --device DEMO2 --sample --state "$demo/registers" &
        sim_pid=$!
        trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true' EXIT
    fi
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
        say "No display found, so the client window cannot open here."
        say "On a desktop, a technician would type:"
        say "    ./run.sh"
        say "and, in the window, press \"Подключить\" (relay 127.0.0.1, device $device)."
        say "Without a window, the command line works against the same simulator:"
        say "    cd demo && $bin/src/kaltrix-cli tables"
        return 0
    fi
    (cd "$demo" && "$bin/src/kaltrix")
}

install_packages
case "${1:-}" in
    "") run_demo ;;
    test) run_tests ;;
    bench) run_bench ;;
    fuzz) run_fuzz ;;
    *) say "usage: ./run.sh [test|bench|fuzz]"; exit 2 ;;
esac
