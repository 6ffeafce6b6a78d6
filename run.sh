#!/usr/bin/env bash
# The one entry point.
#   ./run.sh          install what is missing, build, start the register simulator, open the client
#   ./run.sh test     install what is missing, build and run every test (debug and asan builds)
#   ./run.sh bench    build the release preset and run the benchmarks (JSON under build/bench/)
#   ./run.sh fuzz     build the libFuzzer harnesses with clang and run each from its seeds in
#                     fuzz/corpus/ for FUZZ_SECONDS (default 60), FUZZ_JOBS at once (default
#                     half the processors); any crash fails
#   ./run.sh lint     clang-tidy over src/ with the checks of .clang-tidy; any finding fails
#   ./run.sh format   rewrite the sources of src tools tests bench fuzz as .clang-format says
#   ./run.sh format-check  the same check without writing: any file that drifts fails
#   ./run.sh package  build build/package/kaltrix_<version>_<arch>.deb and check it, lintian
#                     included (KALTRIX_PACKAGE_INSTALL=1: also install it, try it and remove
#                     it again)
#   ./run.sh screenshots  the README's pictures of the windows (docs/*.png), made under a
#                     virtual X server of their own, against the simulator (its screen
#                     KALTRIX_SCREENSHOTS_SCREEN, default 1280x1024; QT_SCALE_FACTOR is kept)
# The demo (./run.sh) listens on KALTRIX_DEMO_PORT instead of 34949 when that is set.
# KALTRIX_JOBS caps the parallel builds and tests (default: the processors).
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
jobs=${KALTRIX_JOBS:-$(nproc 2>/dev/null || echo 2)}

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
    done < <(cat "$root/packages.txt"; printf '%s\n' "$@")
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

# The tests of the command line's Russian texts need a Russian locale, and those of a terminal
# in another encoding than UTF-8 one in code page 1251.
ensure_russian_locale() {
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    locale -a 2>/dev/null | grep -qix 'ru_RU\.utf-\?8' ||
        "${sudo[@]}" localedef -i ru_RU -f UTF-8 ru_RU.UTF-8 ||
        say "ru_RU.UTF-8 could not be generated: the test of the Russian texts is skipped"
    locale -a 2>/dev/null | grep -qix 'ru_RU\.cp1251' ||
        "${sudo[@]}" localedef -i ru_RU -f CP1251 ru_RU.CP1251 ||
        say "ru_RU.CP1251 could not be generated: the test of such a terminal is skipped"
}

run_tests() {
    local preset status=0
    ensure_russian_locale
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
    local b status=0
    for b in "$root"/build/release/bench/bench_*; do
        [ -x "$b" ] || continue
        say "== $(basename "$b")"
        QT_QPA_PLATFORM=offscreen "$b" --benchmark_out="$root/build/bench/$(basename "$b").json" \
            --benchmark_out_format=json || status=1
    done
    say "== the command line's read from outside"
    "$root/bench/outside_read.sh" "$root/build/release" || status=1
    say "== the command line's memory for a 100 MB CSV"
    "$root/bench/csv_memory.sh" "$root/build/release" || status=1
    say "== the command line's memory for a job over 64 registers"
    "$root/bench/fleet_memory.sh" "$root/build/release" || status=1
    return $status
}

run_fuzz() {
    build fuzz
    local seconds=${FUZZ_SECONDS:-60} out="$root/build/fuzz" status=0
    # The harnesses run side by side, FUZZ_JOBS at once (default half the processors).
    local parallel=${FUZZ_JOBS:-$(((jobs + 1) / 2))}
    local f name seeds scratch log line runs speed cov
    local names=() summary=()
    mkdir -p "$out/corpus" "$out/crashes" "$out/logs"
    for f in "$out"/fuzz/fuzz_*; do
        [ -x "$f" ] || continue
        name=$(basename "$f")
        seeds="$root/fuzz/corpus/$name"
        scratch="$out/corpus/$name"
        log="$out/logs/$name.log"
        mkdir -p "$scratch"
        rm -f "$log.status"
        # libFuzzer writes what it finds into the first folder: the seeds stay as they are.
        local folders=("$scratch")
        [ -d "$seeds" ] && folders+=("$seeds")
        while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
            wait -n || true
        done
        say "== $name: $seconds s"
        (
            "$f" -max_total_time="$seconds" -timeout=30 -artifact_prefix="$out/crashes/$name-" \
                "${folders[@]}" >"$log" 2>&1
            echo $? >"$log.status"
        ) &
        names+=("$name")
    done
    wait
    for name in "${names[@]}"; do
        log="$out/logs/$name.log"
        if [ "$(cat "$log.status" 2>/dev/null)" = 0 ]; then
            runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -n 1)
        else
            status=1
            runs="crashed after $(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#' || true)"
            # The report: from the first word of trouble on, without libFuzzer's stats lines.
            say "== $name crashed:"
            sed -n '/invariant failed\|ERROR\|runtime error\|WARNING/,$p' "$log" |
                grep -vE '^#[0-9]+' >&2 || true
        fi
        # The last stats line: "#N DONE cov: C ft: F corp: ... exec/s: E rss: ...".
        line=$(grep -E '^#[0-9]+.* cov: ' "$log" | tail -n 1 || true)
        cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$line")
        speed=$(sed -n 's/.* exec\/s: \([0-9]*\).*/\1/p' <<<"$line")
        summary+=("$(printf '%-20s %14s runs  %7s exec/s  cov: %s' "$name" "${runs:-?}" \
            "${speed:-?}" "${cov:-?}")")
    done
    say "== fuzz: $seconds s per harness, $parallel at once (logs in $out/logs, crashes in $out/crashes)"
    printf '%s\n' "${summary[@]}" >&2
    [ $status -eq 0 ] || say "fuzz: a harness crashed, see above"
    return $status
}

run_lint() {
    install_packages clang-tidy
    # The compile commands of the debug build; the generated headers come with configuring.
    cmake --preset debug >/dev/null
    # The GCC-only warning flags mean nothing to clang's front end.
    local log status=0
    log=$(mktemp)
    run-clang-tidy -p "$root/build/debug" -j "$jobs" -quiet -extra-arg=-Wno-unknown-warning-option \
        "$root/src/" >"$log" 2>&1 || status=$?
    # Only the findings: the counts of warnings suppressed in system headers are noise.
    sed 's/\x1b\[[0-9;]*m//g' "$log" |
        grep -v -E '^[0-9]+ warnings? generated\.$|^clang-tidy-[0-9]+ ' >&2 || true
    rm -f "$log"
    [ $status -eq 0 ] && say "lint: no finding in src/" || say "lint: findings above"
    return $status
}

# The pinned clang-format (packages.txt): another version lays the same code out otherwise.
clang_format=clang-format-14

format_sources() {
    find src tools tests bench fuzz -type f \( -name '*.h' -o -name '*.cpp' \) | sort
}

run_format() {
    format_sources | xargs "$clang_format" -i
    say "format: src tools tests bench fuzz formatted"
}

run_format_check() {
    local log drifting
    log=$(mktemp)
    format_sources | xargs "$clang_format" --dry-run --Werror 2>"$log" || true
    # One line per file that drifts, with the number of places: the full diff is ./run.sh format.
    drifting=$(grep -oE '^[^:]+:[0-9]+:[0-9]+: error' "$log" | cut -d: -f1 | sort | uniq -c || true)
    if [ -z "$drifting" ] && grep -q . "$log"; then
        cat "$log" >&2 # clang-format failed for another reason
        rm -f "$log"
        return 1
    fi
    rm -f "$log"
    if [ -n "$drifting" ]; then
        say "format-check: these files drift from .clang-format (places; ./run.sh format fixes them):"
        say "$drifting"
        return 1
    fi
    say "format-check: every file as .clang-format lays it out"
}

run_demo() {
    local sim client cli
    if [ -n "${KALTRIX_DEMO_BIN:-}" ]; then
        # Programs built elsewhere (the tests of this script run it so): nothing to build.
        sim="$KALTRIX_DEMO_BIN/kaltrix-relay-sim" client="$KALTRIX_DEMO_BIN/kaltrix"
        cli="$KALTRIX_DEMO_BIN/kaltrix-cli"
    else
        # The programs only: the demo does not wait for every test to build.
        cmake --preset debug >/dev/null
        cmake --build --preset debug -j "$jobs" --target kaltrix kaltrix-cli kaltrix-relay-sim
        local bin="$root/build/debug"
        sim="$bin/tools/relay-sim/kaltrix-relay-sim" client="$bin/src/gui/kaltrix"
        cli="$bin/src/cli/kaltrix-cli"
    fi
    local demo="$root/demo" address=127.0.0.1 port=${KALTRIX_DEMO_PORT:-34949} device=DEMO1
    if [ ! -x "$sim" ] || [ ! -x "$client" ] || [ ! -x "$cli" ]; then
        say "The build did not produce $sim, $client and $cli."
        return 1
    fi
    if ! [[ $port =~ ^[0-9]{1,5}$ ]] || [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
        say "KALTRIX_DEMO_PORT=$port is not a port number from 1 to 65535."
        return 2
    fi

    # The client reads Kaltrix.ini from its current folder: the demo folder names the
    # simulator, so that "Подключить" reaches it at once.
    mkdir -p "$demo/registers"
    {
        printf '[Communication]\r\nServerIP=%s\r\nID_DEV=%s\r\n' "$address" "$device"
        [ -z "${KALTRIX_DEMO_PORT:-}" ] || printf 'Port=%s\r\n' "$port"
    } > "$demo/Kaltrix.ini"

    # The simulator prints its port on its standard output once it listens, or exits; its
    # messages go to the log, so that they are not taken for that line. The window keeps its
    # connection between operations for as long as its user looks at a table, so the demo's
    # simulator closes no connection for being idle.
    local sim_out="$demo/relay-sim.port" sim_log="$demo/relay-sim.log"
    : > "$sim_out"
    "$sim" --listen "$address:$port" --device "$device" --device DEMO2 --sample \
        --idle-timeout 0 --state "$demo/registers" --trace "$demo/relay-sim.trace" \
        > "$sim_out" 2> "$sim_log" &
    demo_sim_pid=$!
    trap 'kill "$demo_sim_pid" 2>/dev/null || true; wait "$demo_sim_pid" 2>/dev/null || true' EXIT
    until grep -qx '[0-9][0-9]*' "$sim_out" || ! kill -0 "$demo_sim_pid" 2>/dev/null; do
        sleep 0.1
    done
    if ! kill -0 "$demo_sim_pid" 2>/dev/null; then
        if grep -q 'Address already in use' "$sim_log"; then
            say "Port $port on $address is taken: another program listens there (another demo?)."
            say "Stop it, or run the demo on another port: KALTRIX_DEMO_PORT=$((port % 65535 + 1)) ./run.sh"
        else
            say "The register simulator did not start:"
            cat "$sim_log" >&2
        fi
        return 1
    fi
    say "Register simulator listening on $address:$port with registers $device and DEMO2."

    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        say "No display found, so the client window cannot open here."
        say "On a desktop, ./run.sh opens the main window in $demo; a technician then types:"
        say "    IPAddress:  $address"
        say "    ID_DEV:     $device"
        say "and presses \"Подключить\": both lamps turn green and the status reads"
        say "\"KESTA-9 подключена\". Any other ID_DEV gets"
        say "\"Сервер не нашел регистратор с искомым ID_DEV!\"."
        return 0
    fi
    say "Opening the client in $demo; while it is open, the command line reaches the same"
    say "simulator from there too: (cd demo && $cli read 0 --to 10)"
    (cd "$demo" && "$client")
}

run_screenshots() {
    # The README's pictures of the windows: the program's own windows, connected to the
    # simulator with its sample data, on a virtual X server of their own (xvfb-run), so that
    # no display of the machine is needed. KALTRIX_SCREENSHOTS_DIR: where the PNG files go
    # instead of docs/; KALTRIX_DEMO_BIN: programs built elsewhere (the tests), nothing built.
    local sim shots out=${KALTRIX_SCREENSHOTS_DIR:-$root/docs}
    if [ -n "${KALTRIX_DEMO_BIN:-}" ]; then
        sim="$KALTRIX_DEMO_BIN/kaltrix-relay-sim" shots="$KALTRIX_DEMO_BIN/kaltrix-screenshots"
    else
        cmake --preset debug >/dev/null
        cmake --build --preset debug -j "$jobs" --target kaltrix-screenshots kaltrix-relay-sim
        sim="$root/build/debug/tools/relay-sim/kaltrix-relay-sim"
        shots="$root/build/debug/tools/screenshots/kaltrix-screenshots"
    fi
    local work
    work=$(mktemp -d)
    mkdir -p "$out" "$work/registers"
    : > "$work/sim.port"
    "$sim" --listen 127.0.0.1:0 --device DEMO1 --sample --idle-timeout 0 \
        --state "$work/registers" > "$work/sim.port" 2> "$work/sim.log" &
    shots_sim_pid=$!
    shots_work=$work
    trap 'kill "$shots_sim_pid" 2>/dev/null || true; wait "$shots_sim_pid" 2>/dev/null || true
          rm -rf "$shots_work"' EXIT
    until grep -qx '[0-9][0-9]*' "$work/sim.port" || ! kill -0 "$shots_sim_pid" 2>/dev/null; do
        sleep 0.1
    done
    if ! kill -0 "$shots_sim_pid" 2>/dev/null; then
        say "The register simulator did not start:"
        cat "$work/sim.log" >&2
        return 1
    fi
    # The windows start in a folder whose Kaltrix.ini names the simulator.
    printf '[Communication]\r\nServerIP=127.0.0.1\r\nID_DEV=DEMO1\r\nPort=%s\r\n' \
        "$(head -n 1 "$work/sim.port")" > "$work/Kaltrix.ini"
    (cd "$work" && env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb \
        xvfb-run -a -s "-screen 0 ${KALTRIX_SCREENSHOTS_SCREEN:-1280x1024}x24 -nolisten tcp" \
        "$shots" "$out")
}

run_package() {
    # A release build of the programs alone, installed under /usr by the package.
    cmake --preset package >/dev/null
    cmake --build --preset package -j "$jobs"
    rm -f "$root"/build/package/kaltrix_*.deb
    (cd "$root/build/package" && cpack -G DEB)
    local deb
    deb=$(ls "$root"/build/package/kaltrix_*.deb)
    say "Built $deb; checking it."
    bash "$root/tests/package/check_deb.sh" "$deb"
}

case "${1:-}" in
    lint) ;;
    "") [ -n "${KALTRIX_DEMO_BIN:-}" ] || install_packages ;;
    *) install_packages ;;
esac
case "${1:-}" in
    "") run_demo ;;
    test) run_tests ;;
    bench) run_bench ;;
    fuzz) run_fuzz ;;
    lint) run_lint ;;
    format) run_format ;;
    format-check) run_format_check ;;
    package) run_package ;;
    screenshots) run_screenshots ;;
    *) say "usage: ./run.sh [test|bench|fuzz|lint|format|format-check|package|screenshots]"; exit 2 ;;
esac
