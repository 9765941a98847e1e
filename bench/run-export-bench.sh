#!/usr/bin/env bash
# Runs bench_export inside a private D-Bus session with a secret service, as
# the plug-in keeps the page's password there.
set -euo pipefail
build=${1:?usage: bench/run-export-bench.sh BUILD_DIR}
export XDG_DATA_HOME
XDG_DATA_HOME=$(mktemp -d)
export TW_BENCH="$build/bin/bench_export"
exec dbus-run-session -- sh -c 'printf "\n" | gnome-keyring-daemon --unlock --components=secrets >/dev/null; QT_QPA_PLATFORM=offscreen "$TW_BENCH"'
