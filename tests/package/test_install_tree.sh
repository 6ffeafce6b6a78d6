#!/usr/bin/env bash
# The install tree: `cmake --install` of the build into a fresh prefix puts the three programs
# under bin/, the command line's picture module under LIBDIR/kaltrix/, a valid desktop entry
# with its icon, the three manual pages (gzip'd) and the package's copyright and changelog
# under share/; each manual page reads without a warning of man and names every option of
# its program's --help.
#   test_install_tree.sh CMAKE BUILD_DIR
set -uo pipefail
cmake=$1 build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null || { fail "cmake --install"; exit 1; }

libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
expected=(
    bin/kaltrix
    bin/kaltrix-cli
    bin/kaltrix-relay-sim
    "$libdir/kaltrix/kaltrix-picture.so"
    share/applications/kaltrix.desktop
    share/icons/hicolor/scalable/apps/kaltrix.svg
    share/man/man1/kaltrix.1.gz
    share/man/man1/kaltrix-cli.1.gz
    share/man/man1/kaltrix-relay-sim.1.gz
    share/doc/kaltrix/copyright
    share/doc/kaltrix/changelog.gz
    share/bash-completion/completions/kaltrix-cli
    share/zsh/vendor-completions/_kaltrix-cli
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
module=$prefix/$libdir/kaltrix/kaltrix-picture.so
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
[ "$(entry Categories)" = "Utility;" ] || fail "one main category: Categories is '$(entry Categories)'"
[ -n "$(entry Name)" ] && [ -n "$(entry 'Name\[ru\]')" ] || fail "no English and Russian names"
grep -q 'программирование' <<<"$(entry 'Name\[ru\]')" || fail "Name[ru] is not Russian"

for program in kaltrix kaltrix-cli kaltrix-relay-sim; do
    page=$prefix/share/man/man1/$program.1.gz
    # man reads the page as a user's man does, and tells groff to warn of everything.
    warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$program.1: $warnings"
    text=$(gzip -dc "$page")
    help=$(QT_QPA_PLATFORM=offscreen "$prefix/bin/$program" --help 2>/dev/null)
    [ -n "$help" ] || fail "$program --help says nothing"
    for option in $(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
        # roff writes every dash of an option as \-.
        grep -qF -- "${option//-/\\-}" <<<"$text" || fail "$program.1 does not name $option"
    done
done

[ $failures -eq 0 ] && echo "install tree: every file in place" || exit 1
