#!/usr/bin/env bash
# CI checks of the Debian package: builds it, checks its file list and dependencies, lists what apt
# would pull in on a system with nothing installed, validates the desktop entry, the metainfo and
# the man pages, unpacks it into a scratch root and runs the installed programs once, runs lintian,
# checks the hardening, and installs, reinstalls and purges it in a dpkg root of its own.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
. scripts/common.sh

# The validators are test tools, not build tools.
tlvx_ensure_packages build test

deb=$(bash scripts/package.sh | tail -n 1)
version=$(sed -n 's/^project(tlvxclient VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || tlvx_die "no version in CMakeLists.txt"
case "$(basename "$deb")" in
"tlvxclient_${version}_$(dpkg --print-architecture).deb") ;;
*) tlvx_die "unexpected package name $(basename "$deb")" ;;
esac
failed=0 passed=0
fail() { tlvx_say "FAIL: $*"; failed=$((failed + 1)); }
pass() { tlvx_say "ok: $*"; passed=$((passed + 1)); }

# The files, exactly.
expected="/usr/bin/tlvxclient
/usr/bin/tlvxctl
/usr/bin/webnotify
/usr/share/applications/ru.talvex.tlvxclient.desktop
/usr/share/doc/tlvxclient/changelog.gz
/usr/share/doc/tlvxclient/copyright
/usr/share/icons/hicolor/128x128/apps/tlvxclient.png
/usr/share/icons/hicolor/scalable/apps/tlvxclient.svg
/usr/share/lintian/overrides/tlvxclient
/usr/share/man/ru/man1/tlvxclient.1.gz
/usr/share/man/ru/man1/tlvxctl.1.gz
/usr/share/man/ru/man1/webnotify.1.gz
/usr/share/metainfo/ru.talvex.tlvxclient.metainfo.xml"
actual=$(dpkg-deb --fsys-tarfile "$deb" | tar -t --wildcards '*' | grep -v '/$' | sed 's|^\./|/|' | sort)
if [ "$actual" = "$expected" ]; then pass "file list"; else
    fail "file list differs:"; diff <(echo "$expected") <(echo "$actual") >&2 || true
fi

# Dependencies computed from the shared libraries, and the version from the project.
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] && pass "version $version" || fail "version"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libfbclient2 libqt6widgets6 libcurl4 libzip4 libxlsxwriter4 qt6-qpa-plugins qt6-translations-l10n; do
    grep -q "\b$lib\b" <<<"$depends" && pass "depends on $lib" || fail "no dependency on $lib: $depends"
done
# Every dependency can be satisfied here (as apt install ./package would need).
if apt-get -s -o Debug::NoLocking=1 install "$deb" >/tmp/tlvx-apt-sim.$$ 2>&1; then
    pass "apt can install it"
else
    fail "apt cannot resolve the dependencies:"; cat /tmp/tlvx-apt-sim.$$ >&2
fi
rm -f /tmp/tlvx-apt-sim.$$

# Everything apt would pull in on a clean root: the same resolution with an empty dpkg status
# (nothing installed), Recommends included as apt does by default. No compiler, database server,
# office suite or build and test tool may be among them.
empty_status=$(mktemp)
if apt-get -s -o Debug::NoLocking=1 -o Dir::State::status="$empty_status" install "$deb" >/tmp/tlvx-apt-clean.$$ 2>&1; then
    pulled=$(sed -n 's/^Inst \([^ ]*\) .*/\1/p' /tmp/tlvx-apt-clean.$$ | sort)
    tlvx_say "apt on a clean root installs $(wc -l <<<"$pulled") packages:"
    tr '\n' ' ' <<<"$pulled" | fold -s -w 100 >&2; echo >&2
    forbidden=$(grep -E '^(gcc|g\+\+|cpp|clang|binutils|make|cmake|ninja-build|ccache)(-[0-9.]+)?$|-dev$|^firebird[0-9.]*-server$|^libreoffice|^xvfb$|^desktop-file-utils$|^appstream$' <<<"$pulled" || true)
    [ -z "$forbidden" ] && pass "nothing of the build, a server, an office suite or the tests is pulled in" ||
        fail "apt would pull in: $(tr '\n' ' ' <<<"$forbidden")"
    grep -qx tlvxclient <<<"$pulled" && grep -qx qt6-translations-l10n <<<"$pulled" && pass "qt6-translations-l10n comes with it" ||
        fail "qt6-translations-l10n is not pulled in"
else
    fail "apt cannot install it on a clean root:"; cat /tmp/tlvx-apt-clean.$$ >&2
fi
rm -f /tmp/tlvx-apt-clean.$$ "$empty_status"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"

desktop-file-validate "$root/usr/share/applications/ru.talvex.tlvxclient.desktop" && pass "desktop entry" || fail "desktop entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/ru.talvex.tlvxclient.metainfo.xml" >&2 && pass "metainfo" || fail "metainfo"
for page in "$root"/usr/share/man/*/man1/*.gz; do
    name=$(basename "$page")
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || echo "man failed")
    [ -z "$warnings" ] && pass "man page $name" || fail "man page $name: $warnings"
done
grep -q '^Files: \*' "$root/usr/share/doc/tlvxclient/copyright" && pass "copyright" || fail "copyright"
zcat "$root/usr/share/doc/tlvxclient/changelog.gz" | head -n 1 | grep -q "^tlvxclient ($version)" &&
    pass "changelog names $version" || fail "changelog does not start with version $version"

# The installed programs run: tlvxclient without a display or a database, tlvxctl without a database,
# webnotify without arguments.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$root/usr/bin/tlvxclient" --version 2>&1) || fail "tlvxclient --version exit $?"
[ "$out" = "tlvxclient $version" ] && pass "tlvxclient --version" || fail "tlvxclient --version said: $out"
out=$("$root/usr/bin/tlvxctl" --version 2>&1) || fail "tlvxctl --version exit $?"
[ "$out" = "tlvxctl $version" ] && pass "tlvxctl --version" || fail "tlvxctl --version said: $out"
# Without settings: refused before the server is asked, as input (exit code 1).
status=0
out=$(env -u TLVX_PASSWORD HOME="$root" XDG_CONFIG_HOME="$root/cfg" "$root/usr/bin/tlvxctl" list mailings 2>&1) || status=$?
[ "$status" = 1 ] && grep -q "Не указано имя пользователя БД" <<<"$out" && pass "tlvxctl without settings" ||
    fail "tlvxctl without settings: exit $status, said: $out"
# A wrong command line without a display: the usage error, not an abort in the platform plugin.
status=0
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/tlvxclient" --bogus 2>&1) || status=$?
[ "$status" = 2 ] && [ "$out" = "Неизвестный параметр: --bogus. Справка: tlvxclient --help" ] &&
    pass "tlvxclient --bogus without a display" || fail "tlvxclient --bogus without a display: exit $status, said: $out"
status=0
out=$("$root/usr/bin/webnotify" 2>&1) || status=$?
[ "$status" = 0 ] && [ -z "$out" ] && pass "webnotify without arguments" || fail "webnotify without arguments: exit $status, said: $out"
out=$("$root/usr/bin/webnotify" --version 2>&1) || fail "webnotify --version exit $?"
[ "$out" = "webnotify $version" ] && pass "webnotify --version" || fail "webnotify --version said: $out"

# lintian on the package: every error, warning and informational tag counts (the hardening
# flags among them: fortify, bindnow).
if lint=$(lintian --display-info --fail-on error,warning,info "$deb" 2>&1); then
    pass "lintian"
else
    fail "lintian:"; echo "$lint" >&2
fi
# The binaries bind immediately (bindnow); lintian above judges the fortified calls.
for prog in tlvxclient tlvxctl webnotify; do
    readelf -d "$root/usr/bin/$prog" | grep -q 'BIND_NOW' && pass "$prog bindnow" || fail "$prog lacks bindnow"
done

# Install, install again over itself, then purge, into an empty dpkg database of its own: dpkg
# must take it each time and leave nothing behind. (The system's own dpkg is not touched.)
dpkg_root=$(mktemp -d)
trap 'rm -rf "$root" "$dpkg_root"' EXIT
mkdir -p "$dpkg_root/var/lib/dpkg/info" "$dpkg_root/var/lib/dpkg/updates"
touch "$dpkg_root/var/lib/dpkg/status" "$dpkg_root/var/lib/dpkg/available"
in_root=(dpkg --root="$dpkg_root" --force-depends --force-not-root --force-script-chrootless --log=/dev/null)
installed_files() { find "$dpkg_root" -path "$dpkg_root/var/lib/dpkg" -prune -o -type f -print | sed "s|^$dpkg_root||" | sort; }
if "${in_root[@]}" -i "$deb" >&2 && [ "$(installed_files)" = "$expected" ]; then pass "dpkg installs it"; else
    fail "dpkg install"; installed_files >&2
fi
if "${in_root[@]}" -i "$deb" >&2 && [ "$(installed_files)" = "$expected" ]; then pass "dpkg installs it again"; else
    fail "dpkg reinstall"; installed_files >&2
fi
if "${in_root[@]}" --purge tlvxclient >&2 && [ -z "$(installed_files)" ] &&
    [ -z "$(find "$dpkg_root/usr" -mindepth 1 2>/dev/null)" ]; then pass "dpkg purges it and leaves nothing"; else
    fail "dpkg purge left:"; find "$dpkg_root" -path "$dpkg_root/var/lib/dpkg" -prune -o -print >&2
fi

echo "Package: $passed passed, $failed failed"
[ "$failed" = 0 ] || exit 1
tlvx_say "package checks passed: $deb"
