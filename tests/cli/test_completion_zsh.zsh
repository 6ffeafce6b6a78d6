#!/usr/bin/env zsh
# The zsh completion of kaltrix-cli, run by zsh with the words typed, against the built program
# (found on PATH as kaltrix-cli). compadd and _files, which only a completion widget has, are
# stood in for by functions that keep what would be offered, filtered by the word as zsh's
# own filter it.
#   zsh -f test_completion_zsh.zsh KALTRIX_CLI COMPLETION_FILE
emulate -R zsh
export LC_ALL=C
cli=$1 completion=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
integer failures=0
fail() { print -r -- "FAIL: $*" >&2; ((failures++)) }

mkdir "$dir/bin" "$dir/work" "$dir/work/folder"
ln -s "$cli" "$dir/bin/kaltrix-cli"
path=("$dir/bin" $path)
cd "$dir/work" || exit 1
touch goods.ART prices.csv notes.txt logo.bmp photo.png

[[ $(head -1 "$completion") == "#compdef kaltrix-cli" ]] || fail "the file does not start with #compdef kaltrix-cli"

typeset -a reply words
typeset -i CURRENT
offer() {
    local candidate
    for candidate in "$@"; do
        [[ $candidate == ${words[CURRENT]}* ]] && reply+=("$candidate")
    done
}
compadd() {
    [[ $1 == -- ]] && shift
    offer "$@"
}
_files() {
    setopt localoptions extendedglob nullglob
    case $1 in
        -/) offer *(/) ;;
        -g) offer *(/) ${~2} ;;
        *) offer * ;;
    esac
}

# The completions of the last word, sorted, on one line.
completions() {
    words=("$@")
    CURRENT=${#words}
    reply=()
    source "$completion"
    print -r -- ${(j: :)${(o)reply}}
}
expect() {
    local expected=$1 got
    shift
    got=$(completions "$@")
    [[ $got == $expected ]] || fail "[$*] completes to '$got', not '$expected'"
}
expect_among() {
    local wanted=$1 got
    shift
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
expect "--quiet" kaltrix-cli --qu
expect "csv text" kaltrix-cli read 0 --format ""
# Table numbers from the catalogue, only where a table is due.
expect_among 136 kaltrix-cli columns 13
expect_among 0 kaltrix-cli --dev X read ""
expect "" kaltrix-cli columns 0 ""
# Files of the table's extension (and CSV), folders; pictures of any kind for logo-write.
expect "folder goods.ART prices.csv" kaltrix-cli write 0 --in ""
expect "folder goods.ART prices.csv" kaltrix-cli read 0 -o ""
expect "folder goods.ART prices.csv" kaltrix-cli write 0 --backup folder --in ""
expect "folder logo.bmp" kaltrix-cli logo-read --out ""
expect "folder goods.ART logo.bmp notes.txt photo.png prices.csv" kaltrix-cli logo-write -i ""
expect "folder" kaltrix-cli --devices x.txt read 0 --out-dir ""
# A profile is a folder.
expect "folder" kaltrix-cli profile-read --out ""
expect "folder" kaltrix-cli profile-write ""
expect "folder" kaltrix-cli profile-diff folder ""
expect "" kaltrix-cli profile-read ""
expect "--tables" kaltrix-cli profile-read --ta
# The program's help in Russian does not change what is offered.
LC_ALL=ru_RU.UTF-8 expect "read" kaltrix-cli re

((failures == 0)) && print "zsh completion: every case passed" || exit 1
