# Shared by the installed-tree tests that run the service; sourced after the
# test has set `service` (the program), `source` (the source tree), `work`
# (its temporary folder) and `fail`.

# service_with_demo_calendar DATA ACCOUNT: a data folder with the account
# (password secret1) and the demo calendar published in it as Club.
service_with_demo_calendar() {
    printf 'secret1\n' | "$service" adduser "$2" --data "$1" >/dev/null
    python3 "$source/tools/make-demo-calendar.py" "$work/Club.ics"
    "$service" publish "$2" "$work/Club.ics" --data "$1" >/dev/null
}

# listening_port PID LOG TRIES: the port the service started as PID says in
# LOG that it listens on, waiting up to TRIES tenths of a second for it.
listening_port() {
    local port=""
    for _ in $(seq "$3"); do
        port=$(sed -nE 's|^listening on http://127.0.0.1:([0-9]+)$|\1|p' "$2")
        [ -n "$port" ] && break
        kill -0 "$1" 2>/dev/null || fail "the service did not start: $(cat "$2")"
        sleep 0.1
    done
    [ -n "$port" ] || fail "the service did not listen"
    echo "$port"
}
