#!/usr/bin/env bash
# Checks the Debian package that ./run.sh package built: lintian (every error and warning
# fails; info and pedantic tags are shown, and fail too unless overridden with a reason),
# its file list, its control fields (the Qt runtime packages among its dependencies, a
# description without CMake's list separators) and, with apt, that those dependencies
# resolve. With KALTRIX_PACKAGE_INSTALL=1 (as root, or with sudo) it also installs the
# package with apt-get, runs the menu entry's command until the window has come up (started
# in a folder without a Kaltrix.ini, it makes $XDG_CONFIG_HOME/kaltrix/Kaltrix.ini at its first
# activation), and removes the package again when it was not installed before.
#   check_deb.sh PACKAGE.deb
set -uo pipefail
deb=$(realpath "$1")
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }
say() { printf '%s\n' "$*" >&2; }

# -I --pedantic: every tag lintian has. No tag is expected: one that is kept needs an override
# with its reason in the package (none is needed today).
lintian_out=$(lintian -I --pedantic --tag-display-limit 0 "$deb" 2>&1 |
    grep -v '^running with root privileges')
if [ -n "$lintian_out" ]; then
    say "lintian:"
    sed 's/^/    /' <<<"$lintian_out" >&2
    grep -qE '^[EW]: ' <<<"$lintian_out" && fail "lintian reports errors or warnings"
    grep -qE '^[IP]: ' <<<"$lintian_out" && fail "lintian tags without an override and its reason"
else
    say "lintian -I --pedantic: no tag"
fi

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
files=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' | grep -v '/$' | sort)
for file in /usr/bin/kaltrix /usr/bin/kaltrix-cli /usr/bin/kaltrix-relay-sim \
    "/usr/lib/$multiarch/kaltrix/kaltrix-picture.so" \
    /usr/share/applications/kaltrix.desktop /usr/share/icons/hicolor/scalable/apps/kaltrix.svg \
    /usr/share/man/man1/kaltrix.1.gz /usr/share/man/man1/kaltrix-cli.1.gz \
    /usr/share/man/man1/kaltrix-relay-sim.1.gz \
    /usr/share/doc/kaltrix/copyright /usr/share/doc/kaltrix/changelog.gz \
    /usr/share/bash-completion/completions/kaltrix-cli \
    /usr/share/zsh/vendor-completions/_kaltrix-cli \
    /usr/share/locale/ru/LC_MESSAGES/kaltrix-cli.mo; do
    grep -qx "$file" <<<"$files" || fail "$file is not in the package"
done
# Nothing for dpkg to keep after a remove: no maintainer script, no configuration file.
scripts=$(dpkg-deb -I "$deb" | awk '$NF ~ /^(preinst|postinst|prerm|postrm|conffiles)$/ {print $NF}')
[ -z "$scripts" ] || fail "the package has $scripts"
description=$(dpkg-deb -f "$deb" Description)
! grep -q '^ ;' <<<"$description" || fail "the description has ' ;' lines: $description"
[ "$(dpkg-deb -f "$deb" Maintainer)" != "" ] || fail "no Maintainer"
say "Files of $(basename "$deb"):"
sed 's/^/    /' <<<"$files" >&2

depends=$(dpkg-deb -f "$deb" Depends)
say "Depends: $depends"
depended=$(tr ',' '\n' <<<"$depends" | sed 's/ *(.*//; s/^ *//')
for package in libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins libqt6svg6 libc6 libstdc++6; do
    grep -qxF "$package" <<<"$depended" || fail "Depends lacks $package"
done
[ "$(dpkg-deb -f "$deb" Package)" = kaltrix ] || fail "the package is not named kaltrix"

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
if ! apt-get install --simulate "$deb" >/dev/null 2>&1; then
    fail "apt-get cannot resolve the dependencies: $(apt-get install --simulate "$deb" 2>&1 | tail -3)"
fi

if [ "${KALTRIX_PACKAGE_INSTALL:-}" = 1 ]; then
    was_installed=$(dpkg-query -W -f='${Status}' kaltrix 2>/dev/null | grep -c 'install ok installed')
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y "$deb" >/dev/null ||
        fail "apt-get install $deb"
    desktop=/usr/share/applications/kaltrix.desktop
    desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
    command=$(grep -m1 '^Exec=' "$desktop" | cut -d= -f2-)
    folder=$(mktemp -d)
    # The menu's command, started as a launcher starts it (by name, from PATH); offscreen
    # when there is no display here.
    platform=()
    [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || platform=(env QT_QPA_PLATFORM=offscreen)
    ini=$folder/config/kaltrix/Kaltrix.ini
    (cd "$folder" && XDG_CONFIG_HOME=$folder/config exec "${platform[@]}" $command) \
        > "$folder/out" 2>&1 &
    pid=$!
    tries=0
    while [ ! -f "$ini" ] && kill -0 $pid 2>/dev/null && [ $tries -lt 300 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    if [ -f "$ini" ] && [ ! -e "$folder/Kaltrix.ini" ]; then
        say "The menu entry's command '$command' opened the main window."
    else
        fail "'$command' did not open its window: $(cat "$folder/out")"
    fi
    kill $pid 2>/dev/null
    wait $pid 2>/dev/null
    rm -rf "$folder"
    /usr/bin/kaltrix-cli tables > /dev/null || fail "kaltrix-cli tables"
    for page in kaltrix kaltrix-cli kaltrix-relay-sim; do
        man -w "$page" > /dev/null 2>&1 || fail "man $page"
    done
    apt show kaltrix 2>/dev/null | grep -q '^ ;' && fail "apt show kaltrix has ' ;' lines"
    if [ "$was_installed" = 0 ]; then
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get remove -y kaltrix >/dev/null ||
            fail "apt-get remove kaltrix"
        # Removed, not left in state rc for a script or a configuration file.
        state=$(dpkg-query -W -f='${db:Status-Abbrev}' kaltrix 2>/dev/null || true)
        [ -z "$state" ] || [ "${state:0:2}" = un ] || fail "after the remove kaltrix is '$state'"
    fi
else
    say "Not installed (KALTRIX_PACKAGE_INSTALL=1 installs, tries and removes it)."
fi

[ $failures -eq 0 ] && say "package: checked" || exit 1
