#!/usr/bin/env bash
# tools/demo on ports other than its defaults (chosen free here), and with its
# service port or its web port already taken: it must then stop at once with
# the service's (or web server's) own message instead of waiting and failing later.
#   tests/dist/DemoPortsTest.sh        (from CI; runs tools/demo, which builds build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "FAILED: $*" >&2; exit 1; }

free_ports() {
    python3 - <<'PY'
import socket
held = []
for _ in range(2):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    held.append(s)
print(" ".join(str(s.getsockname()[1]) for s in held))
PY
}

read -r port web_port < <(free_ports)
TW_DEMO_PORT=$port TW_DEMO_WEB_PORT=$web_port TW_DEMO_NO_WAIT=1 "$root/tools/demo" >"$root/build/demo-ports.log" 2>&1 ||
    fail "tools/demo on ports $port and $web_port: $(tail -n 20 "$root/build/demo-ports.log")"
page="$root/build/demo/site/index.html"
grep -q 'class="tidewellWrapper"' "$page" || fail "the demo page holds no calendar"
grep -q "http://127.0.0.1:$port/calendar.js" "$page" || fail "the demo page does not use port $port"
grep -q "http://127.0.0.1:$web_port/" "$root/build/demo/site.plist" || fail "the site's base is not on port $web_port"

# A port held by another program: `hold PORT` until the returned pid ends.
hold() {
    python3 -c "
import socket, time
s = socket.socket(); s.bind(('127.0.0.1', $1)); s.listen()
print('held', flush=True)
time.sleep(120)
" >"$root/build/demo-port-holder.log" &
    holder=$!
    for _ in $(seq 50); do grep -q held "$root/build/demo-port-holder.log" && break; sleep 0.1; done
}
holder=""
trap '[ -z "$holder" ] || kill $holder 2>/dev/null || true' EXIT

# run_taken NAME PORT WEB_PORT MESSAGE: the demo must stop within seconds with MESSAGE.
run_taken() {
    local start elapsed
    start=$(date +%s)
    if TW_DEMO_PORT=$2 TW_DEMO_WEB_PORT=$3 timeout --kill-after=5 60 "$root/tools/demo" >/dev/null \
        2>"$root/build/demo-taken.err"; then
        fail "tools/demo went on although the $1 port was taken"
    fi
    elapsed=$(($(date +%s) - start))
    grep -q "$4" "$root/build/demo-taken.err" ||
        fail "the demo did not pass on the $1's message: $(cat "$root/build/demo-taken.err")"
    [ "$elapsed" -lt 8 ] || fail "the demo took ${elapsed}s to notice the taken $1 port"
}

read -r port web_port < <(free_ports)
hold "$port"
run_taken service "$port" "$web_port" "tidewell-service: cannot listen on 127.0.0.1:$port: Address already in use"
kill "$holder"

read -r port web_port < <(free_ports)
hold "$web_port"
run_taken "web server" "$port" "$web_port" "Address already in use"
kill "$holder"
holder=""
echo "demo ports: ok"
