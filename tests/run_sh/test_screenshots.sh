#!/usr/bin/env bash
# ./run.sh screenshots without a display of the machine's own: it starts a virtual X server
# and the simulator, and writes the two pictures of the windows as PNG files of the windows'
# size that show more than one colour. run.sh runs from a copy in a fresh folder with the
# built programs, so that it builds nothing; the pictures go into the test's folder.
#   test_screenshots.sh SOURCE_DIR KALTRIX_RELAY_SIM KALTRIX_SCREENSHOTS
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/repo"
ln -s "$2" "$work/bin/kaltrix-relay-sim"
ln -s "$3" "$work/bin/kaltrix-screenshots"
cp "$source_dir/run.sh" "$source_dir/packages.txt" "$work/repo/"
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

# Under the asan build: libxkbcommon-x11, which Qt's X platform loads, hands strndup a string
# that is not NUL-terminated within its buffer but longer than the count; the strict string
# check counts that as an overflow of the system's library, not of ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}strict_string_checks=0"
if ! (cd "$work/repo" && env -u DISPLAY -u WAYLAND_DISPLAY KALTRIX_DEMO_BIN="$work/bin" \
    KALTRIX_SCREENSHOTS_DIR="$work/shots" ./run.sh screenshots) > "$work/out" 2>&1; then
    fail "run.sh screenshots: $(cat "$work/out")"
fi
# Width, height and the number of colours of a PNG file of 8-bit RGB or RGBA rows.
png_facts() {
    python3 - "$1" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
if data[:8] != b"\x89PNG\r\n\x1a\n":
    print("not-png"); sys.exit()
at, idat = 8, b""
while at < len(data):
    size, kind = struct.unpack(">I4s", data[at:at + 8])
    body = data[at + 8:at + 8 + size]
    if kind == b"IHDR":
        width, height, depth, colour = struct.unpack(">IIBB", body[:10])
    elif kind == b"IDAT":
        idat += body
    at += 12 + size
channels = {2: 3, 6: 4}.get(colour, 0)
if depth != 8 or channels == 0:
    print(width, height, "?"); sys.exit()
raw, stride = zlib.decompress(idat), width * channels + 1
# The rows stay filtered: a picture of one colour still gives next to no different values,
# which is all this asks.
colours = {raw[r * stride + 1 + i:r * stride + 1 + i + channels]
           for r in range(height) for i in range(0, width * channels, channels * 7)}
print(width, height, len(colours))
PY
}
for picture in main-window grid-window logo-window screen; do
    file=$work/shots/$picture.png
    if [ ! -f "$file" ]; then
        fail "$picture.png was not written"
        continue
    fi
    read -r width height colours <<<"$(png_facts "$file")"
    [ "$width" != not-png ] || { fail "$picture.png is no PNG file"; continue; }
    { [ "$width" -ge 600 ] && [ "$height" -ge 400 ]; } || fail "$picture.png is $width x $height"
    [ "$colours" = "?" ] || [ "$colours" -ge 8 ] || fail "$picture.png shows $colours colours"
done

[ $failures -eq 0 ] && echo "screenshots: every picture written" || exit 1
