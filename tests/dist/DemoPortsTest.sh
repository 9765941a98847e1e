#!/usr/bin/env bash
# tools/demo on ports other than its defaults (chosen free here), and with its
# service port already taken: it must then stop at once with the service's
# own message instead of waiting and failing later.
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

# The service port held by another program.
read -r port web_port < <(free_ports)
python3 -c "
import socket, sys, time
s = socket.socket(); s.bind(('127.0.0.1', $port)); s.listen()
print('held', flush=True)
time.sleep(120)
" >"$root/build/demo-port-holder.log" &
holder=$!
trap 'kill $holder 2>/dev/null || true' EXIT
for _ in $(seq 50); do grep -q held "$root/build/demo-port-holder.log" && break; sleep 0.1; done
start=$(date +%s)
if TW_DEMO_PORT=$port TW_DEMO_WEB_PORT=$web_port TW_DEMO_NO_WAIT=1 "$root/tools/demo" >/dev/null 2>"$root/build/demo-taken.err"; then
    fail "tools/demo went on although port $port was taken"
fi
elapsed=$(($(date +%s) - start))
grep -q "tidewell-service: cannot listen on 127.0.0.1:$port: Address already in use" "$root/build/demo-taken.err" ||
    fail "the demo did not pass on the service's message: $(cat "$root/build/demo-taken.err")"
[ "$elapsed" -lt 8 ] || fail "the demo took ${elapsed}s to notice the taken port"
echo "demo ports: ok"
