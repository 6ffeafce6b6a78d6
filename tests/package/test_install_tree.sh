#!/usr/bin/env bash
# The install tree: `cmake --install` of the build into a fresh prefix puts the three programs
# under bin/, the command line's picture module under lib/kaltrix/, a valid desktop entry with
# its icon and the two manual pages under share/, and
# each manual page names every option of its program's --help.
#   test_install_tree.sh CMAKE BUILD_DIR
set -uo pipefail
cmake=$1 build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null || { fail "cmake --install"; exit 1; }

expected=(
    bin/kaltrix
    bin/kaltrix-cli
    bin/kaltrix-relay-sim
    lib/kaltrix/kaltrix-picture.so
    share/applications/kaltrix.desktop
    share/icons/hicolor/scalable/apps/kaltrix.svg
    share/man/man1/kaltrix-cli.1
    share/man/man1/kaltrix-relay-sim.1
    share/bash-completion/completions/kaltrix-cli
    share/locale/ru/LC_MESSAGES/kaltrix-cli.mo
)
for file in "${expected[@]}"; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
done
for program in kaltrix kaltrix-cli kaltrix-relay-sim; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
done
# Nothing else: a stray file would go into the package too.
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[ "$installed" = "$wanted" ] || fail "installed files differ: $(diff <(echo "$wanted") <(echo "$installed") | tr '\n' ' ')"

# The command line starts without Qt and finds its pictures in the module beside it.
module=$prefix/lib/kaltrix/kaltrix-picture.so
! ldd "$prefix/bin/kaltrix-cli" | grep -q 'libQt' || fail "bin/kaltrix-cli links Qt"
nm -D --defined-only "$module" | grep -qw kaltrix_picture_codec ||
    fail "the picture module has no kaltrix_picture_codec"

desktop=$prefix/share/applications/kaltrix.desktop
if ! out=$(desktop-file-validate "$desktop" 2>&1) || grep -q 'error:' <<<"$out"; then
    fail "desktop-file-validate: $out"
fi
entry() { grep -m1 "^$1=" "$desktop" | cut -d= -f2-; }
[ "$(entry Exec)" = kaltrix ] || fail "Exec is '$(entry Exec)'"
[ "$(entry Icon)" = kaltrix ] || fail "Icon is '$(entry Icon)'"
[ "$(entry Categories)" = "Office;Utility;" ] || fail "Categories is '$(entry Categories)'"
[ -n "$(entry Name)" ] && [ -n "$(entry 'Name\[ru\]')" ] || fail "no English and Russian names"
grep -q 'программирование' <<<"$(entry 'Name\[ru\]')" || fail "Name[ru] is not Russian"

for program in kaltrix-cli kaltrix-relay-sim; do
    page=$prefix/share/man/man1/$program.1
    warnings=$(groff -k -man -Tutf8 -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "$program.1: $warnings"
    for option in $("$prefix/bin/$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        # roff writes every dash of an option as \-.
        grep -qF -- "${option//-/\\-}" "$page" || fail "$program.1 does not name $option"
    done
done

[ $failures -eq 0 ] && echo "install tree: every file in place" || exit 1
