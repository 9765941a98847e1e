#!/usr/bin/env bash
# The service's systemd unit: systemd-analyze rates its sandbox OK (2.5 or
# less), and the service, serving its addresses under strace, makes only the
# system calls the unit's SystemCallFilter lets through (a call outside it
# would fail with EPERM under systemd).
#   UnitSandboxTest.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
service="$build/bin/tidewell-service"
work=$(mktemp -d)
service_pid=""
finish() {
    if [ -n "$service_pid" ]; then
        for child in $(pgrep -P "$service_pid" || true); do kill "$child" 2>/dev/null || true; done
        kill "$service_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap finish EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
# shellcheck source=service-lib.sh
. "$(dirname "$0")/service-lib.sh"
command -v strace >/dev/null || { echo "strace is not installed (tools/setup installs it)"; exit 77; }

unit="$work/tidewell-service.service"
sed "s|@TW_SERVICE_PROGRAM@|$service|" "$source/dist/tidewell-service.service.in" >"$unit"
systemd-analyze verify --man=no "$unit"
systemd-analyze security --offline=yes "$unit" >"$work/security.txt" 2>&1 || true
exposure=$(sed -nE 's/.*Overall exposure level for [^:]*: ([0-9.]+).*/\1/p' "$work/security.txt")
[ -n "$exposure" ] || fail "no exposure level: $(tail -n 5 "$work/security.txt")"
echo "systemd-analyze security: $exposure"
python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) <= 2.5 else 1)" "$exposure" ||
    fail "exposure $exposure is above 2.5: $(grep '✗' "$work/security.txt")"

# The calls the unit's filters allow: every SystemCallFilter= line, in order
# (a line starting with ~ takes its calls away), groups expanded.
systemd-analyze syscall-filter >"$work/groups.txt"
grep -E '^SystemCallFilter=' "$unit" | sed 's/^SystemCallFilter=//' >"$work/filters.txt"

data="$work/data"
account="sandbox$$"
service_with_demo_calendar "$data" "$account"
# Under the unit the service runs as a user of its own, never root (SQLite,
# for one, hands its files to the database's owner only when run as root):
# here as nobody, with its data handed over.
as_service=()
mkdir -p "$work/trace"
if [ "$(id -u)" = 0 ]; then
    chmod 755 "$work"
    chown -R 65534:65534 "$data" "$work/trace"
    as_service=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
# The log exists before the service starts writing it: the loop below reads it at once.
: >"$work/service.log"
"${as_service[@]}" strace -f -qq -o "$work/trace/calls.txt" "$service" serve --listen 127.0.0.1:0 --data "$data" \
    >"$work/service.log" 2>&1 &
service_pid=$!
port=$(listening_port "$service_pid" "$work/service.log" 200)
# What visitors and the plug-in ask for, each answered.
python3 - "$port" <<'PY' || fail "the service did not answer under strace"
import sys, urllib.request, urllib.parse, urllib.error
base = "http://127.0.0.1:%s" % sys.argv[1]
for path in ["/help", "/calendar.js?page=none", "/rss?page=none", "/webcal/none.ics"]:
    try:
        urllib.request.urlopen(base + path, timeout=10).read()
    except urllib.error.HTTPError as e:
        e.read()  # a refusal is an answer
form = urllib.parse.urlencode({"login": "x", "password": "y", "pluginBuildNumber": "625"}).encode()
try:
    urllib.request.urlopen(base + "/service/calendars", data=form, timeout=10).read()
except urllib.error.HTTPError as e:
    e.read()
PY
# The service itself ends (strace then ends with it and has written all).
served=$(pgrep -P "$service_pid" || true)
[ -n "$served" ] && kill -TERM "$served"
wait "$service_pid" 2>/dev/null || true
service_pid=""

python3 - "$work/groups.txt" "$work/filters.txt" "$work/trace/calls.txt" <<'PY'
import re, sys
groups, name = {}, None
for line in open(sys.argv[1]):
    line = line.rstrip()
    if line.startswith("@"):
        name = line.split()[0]
        groups[name] = []
    elif name and line.strip() and not line.strip().startswith("#"):
        groups[name].append(line.strip())
def expand(item, seen=()):
    if item.startswith("@"):
        out = set()
        for member in groups.get(item, []):
            if member not in seen:
                out |= expand(member, seen + (item,))
        return out
    return {item}
allowed = set()
for line in open(sys.argv[2]):
    line = line.strip()
    deny = line.startswith("~")
    items = set()
    for item in line.lstrip("~").split():
        items |= expand(item)
    allowed = allowed - items if deny else allowed | items
made = set()
for line in open(sys.argv[3]):
    m = re.match(r"\d+\s+(?:<\.\.\. )?([a-z0-9_]+)[( ]", line)
    if m and m.group(1) not in ("exit", "resumed"):
        made.add(m.group(1))
outside = sorted(made - allowed)
print("system calls made while serving: %d, outside the unit's filter: %s" % (len(made), outside or "none"))
sys.exit(1 if outside else 0)
PY
