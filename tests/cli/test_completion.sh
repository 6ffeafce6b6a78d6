#!/usr/bin/env bash
# The bash completion of kaltrix-cli, as bash runs it: the function `complete -p` names,
# called with the words typed, against the built program (found on PATH as kaltrix-cli).
#   test_completion.sh KALTRIX_CLI COMPLETION_FILE
set -uo pipefail
export LC_ALL=C
cli=$1 completion=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

mkdir "$dir/bin" "$dir/work" "$dir/work/folder"
ln -s "$cli" "$dir/bin/kaltrix-cli"
PATH=$dir/bin:$PATH
cd "$dir/work" || exit 1
touch goods.ART prices.csv notes.txt logo.bmp photo.png

# shellcheck source=/dev/null
source "$completion"
registered=$(complete -p kaltrix-cli 2>/dev/null) || fail "complete -p names no completion for kaltrix-cli"
function=$(sed -n 's/^complete .*-F \([^ ]*\) .*kaltrix-cli$/\1/p' <<<"$registered")
[ -n "$function" ] || { fail "no function in '$registered'"; exit 1; }

# The completions of the last word, sorted, on one line.
completions() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function" kaltrix-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}
expect() {
    local expected=$1
    shift
    local got
    got=$(completions "$@")
    [ "$got" = "$expected" ] || fail "[$*] completes to '$got', not '$expected'"
}
expect_among() {
    local wanted=$1
    shift
    local got
    got=$(completions "$@")
    [[ " $got " == *" $wanted "* ]] || fail "[$*] completes to '$got', without '$wanted'"
}

expect "read" kaltrix-cli re
expect "logo-read logo-write" kaltrix-cli logo
expect "columns diff logo-read logo-write profile-diff profile-read profile-write read tables write" kaltrix-cli ""
expect "write" kaltrix-cli --server 10.0.0.1 --dev=X -v wr
expect "--server" kaltrix-cli --se
expect "--out --out-dir" kaltrix-cli read 0 --ou
expect "--changed-only" kaltrix-cli write 0 --ch
expect "--dither" kaltrix-cli logo-write --di
expect "csv text" kaltrix-cli read 0 --format ""
# Table numbers from the catalogue, only where a table is due.
expect_among 136 kaltrix-cli columns 13
expect_among 0 kaltrix-cli --dev X read ""
expect "" kaltrix-cli columns 0 ""
# Files of the table's extension (and CSV), folders; pictures of any kind for logo-write.
expect "folder goods.ART prices.csv" kaltrix-cli write 0 --in ""
expect "folder goods.ART prices.csv" kaltrix-cli read 0 -o ""
expect "folder logo.bmp" kaltrix-cli logo-read --out ""
expect "folder goods.ART logo.bmp notes.txt photo.png prices.csv" kaltrix-cli logo-write -i ""
expect "folder" kaltrix-cli --devices x.txt read 0 --out-dir ""
# A profile is a folder.
expect "folder" kaltrix-cli profile-read --out ""
expect "folder" kaltrix-cli profile-write ""
expect "folder" kaltrix-cli profile-diff folder ""
expect "" kaltrix-cli profile-read ""
expect "" kaltrix-cli profile-write folder --except ""
expect "--tables" kaltrix-cli profile-read --ta
# A value is no argument: the table is still the one before it.
expect "folder goods.ART prices.csv" kaltrix-cli write 0 --backup folder --in ""
expect "folder" kaltrix-cli write 0 --backup ""
expect "cp1251 utf-8" kaltrix-cli read 0 --csv-encoding ""
expect "--quiet" kaltrix-cli --qu
expect "--quiet" kaltrix-cli read 0 --qu
# The program's help in Russian does not change what is offered.
LC_ALL=ru_RU.UTF-8 expect "read" kaltrix-cli re
LC_ALL=ru_RU.UTF-8 expect "--out --out-dir" kaltrix-cli read 0 --ou

[ "$failures" -eq 0 ] && echo "completion: every case passed" || exit 1
