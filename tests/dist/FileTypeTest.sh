#!/usr/bin/env bash
# Site documents as a file manager sees them: with the package's
# shared-mime-info entry a .tidewell file is a Tidewell site document, the
# desktop entry is its default application, and opening the file (gio open,
# as a file manager does) starts the window on that document.
#   FileTypeTest.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
for tool in gio update-mime-database update-desktop-database; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (tools/setup installs it)"; exit 77; }
done
work=$(mktemp -d)
window_pid=""
finish() {
    [ -n "$window_pid" ] && kill "$window_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

# The two files as the package installs them, in a data folder of their own.
share="$work/share"
mkdir -p "$share/mime/packages" "$share/applications"
cp "$source/dist/tidewell-host.xml" "$share/mime/packages/"
cp "$source/dist/tidewell-host.desktop" "$share/applications/"
export XDG_DATA_DIRS="$share" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
update-mime-database "$share/mime"
update-desktop-database "$share/applications"
export HOME="$work/home" PATH="$build/bin:$PATH" QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"

document="$work/Chess club.tidewell"
# The page made here also leaves the plug-in's preferences, so the window
# opens without its first-run welcome.
tidewell-host new "$document" --title Club >/dev/null 2>&1 || fail "tidewell-host new"
type=$(gio info -a standard::content-type "$document" | sed -nE 's/.*standard::content-type: //p')
[ "$type" = application/x-tidewell-site ] || fail "a .tidewell file is $type"
# (Read whole first: grep -q may end before gio does, which pipefail counts.)
handlers=$(gio mime application/x-tidewell-site)
grep -q 'Default application.*: tidewell-host.desktop' <<<"$handlers" || fail "no default application: $handlers"
gio open "$document" || fail "gio open"
recent="$XDG_CONFIG_HOME/Tidewell/tidewell-host.conf"
for _ in $(seq 100); do
    window_pid=$(pgrep -u "$(id -u)" -f "^tidewell-host window $document\$" || true)
    [ -n "$window_pid" ] && grep -qF "$document" "$recent" 2>/dev/null && break
    sleep 0.1
done
[ -n "$window_pid" ] || fail "no window was started for $document"
grep -qF "$document" "$recent" || fail "the window did not open $document"
echo "gio open started the window (pid $window_pid) on $document"
