#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the prefix elsewhere and
# runs the programs from there: `tidewell-host info` finds the bundle beside
# itself, the moved service answers an export made with the moved host and
# bundle, and `tidewell-service --version` runs. Then uninstalls from the
# manifest and checks that the prefix is left empty.
#   MovedPrefixTest.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    echo "no D-Bus session with a secret service (tools/test provides one)"
    exit 77
fi

work=$(mktemp -d)
service_pid=""
# `cmake --install` rewrites the build folder's manifest; keep the one of
# whoever installed from this build before.
manifest="$build/install_manifest.txt"
[ -f "$manifest" ] && cp "$manifest" "$work/manifest.before"
finish() {
    [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
    if [ -f "$work/manifest.before" ]; then cp "$work/manifest.before" "$manifest"; else rm -f "$manifest"; fi
    rm -rf "$work"
}
trap finish EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
# shellcheck source=service-lib.sh
. "$(dirname "$0")/service-lib.sh"

stage="$work/stage"
prefix=/opt/tidewell
DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >"$work/install.log"
cp "$manifest" "$work/manifest.txt"
moved="$work/moved/tidewell"
mkdir -p "$work/moved"
mv "$stage$prefix" "$moved"
host="$moved/bin/tidewell-host"
service="$moved/bin/tidewell-service"
export HOME="$work/home"
mkdir -p "$HOME"

# Every library of the moved tree resolves inside it, none from the build folder.
for binary in "$host" "$service" "$moved/lib/tidewell/plugins/Tidewell.plugin/Contents/Linux/Tidewell.so"; do
    if ldd "$binary" | grep -E 'tidewell|not found' | grep -v "=> $moved/" >"$work/ldd.txt"; then
        cat "$work/ldd.txt" >&2
        fail "$binary resolves libraries outside the moved prefix"
    fi
done

"$service" --version | grep -Eqx 'tidewell-service [0-9.]+' || fail "tidewell-service --version"

"$host" info >"$work/info.txt" 2>"$work/info.err" || fail "tidewell-host info: $(cat "$work/info.err")"
grep -qx "bundle: $moved/lib/tidewell/plugins/Tidewell.plugin" "$work/info.txt" ||
    fail "info did not use the moved bundle: $(cat "$work/info.txt")"
grep -q '^name: ' "$work/info.txt" || fail "info shows no name"
[ ! -e "$HOME/Library/Preferences/com.tidewell.plist" ] || fail "info wrote the preferences"

# The moved service, on a port of its own choosing.
data="$work/service-data"
# An account of this run's own: the secret service is shared by every test
# running at once, and validating an account replaces its entry.
account="moved$$"
service_with_demo_calendar "$data" "$account"
# The log exists before the service starts writing it: the loop below reads it at once.
: >"$work/service.log"
"$service" serve --listen 127.0.0.1:0 --data "$data" >"$work/service.log" 2>&1 &
service_pid=$!
port=$(listening_port "$service_pid" "$work/service.log" 100)

# The calendar script is served from the service itself; no web files are
# installed beside it for an administrator to edit in vain.
[ ! -e "$moved/share/tidewell" ] || fail "web files were installed: $(find "$moved/share/tidewell")"

# The installed bundle's addresses name the service's port, as an
# administrator would set them.
sed -i "s|http://127.0.0.1:8470/|http://127.0.0.1:$port/|g" \
    "$moved/lib/tidewell/plugins/Tidewell.plugin/Contents/Resources/ServerInfo.plist"
doc="$work/site.plist"
"$host" new "$doc" --base http://example.org/ --name index.html >/dev/null 2>&1 || fail "new"
printf 'secret1\n' | "$host" account "$doc" --user "$account" >"$work/account.log" 2>&1 ||
    fail "account: $(cat "$work/account.log")"
"$host" calendar "$doc" --choose Club >"$work/calendar.log" 2>&1 || fail "calendar: $(cat "$work/calendar.log")"
"$host" export "$doc" "$work/site" >"$work/export.log" 2>&1 || fail "export: $(cat "$work/export.log")"
grep -q 'class="tidewellWrapper"' "$work/site/index.html" || fail "the exported page holds no calendar"
grep -q "http://127.0.0.1:$port/calendar.js" "$work/site/index.html" || fail "the page does not load the script"
python3 - "$work/site/index.html" <<'PY' || fail "the service does not serve the page's calendar script"
import html, re, sys, urllib.request
page = open(sys.argv[1], encoding="utf-8").read()
address = html.unescape(re.search(r'src="(http://127\.0\.0\.1:[0-9]+/calendar\.js[^"]*)"', page).group(1))
answer = urllib.request.urlopen(address, timeout=10)
script = answer.read()
assert answer.status == 200 and len(script) > 1000, (answer.status, len(script))
PY
kill "$service_pid"
wait "$service_pid" 2>/dev/null || true
service_pid=""

# Back where it was installed, then uninstalled: nothing may be left.
mv "$moved" "$stage$prefix"
DESTDIR="$stage" cmake -DMANIFEST="$work/manifest.txt" -P "$source/dist/Uninstall.cmake" >/dev/null
left=$(find "$stage$prefix" -mindepth 1)
[ -z "$left" ] || fail "uninstall left: $left"
echo "moved prefix: ok"
