#!/bin/sh
# Runs each fuzz target for a bounded time on a copy of its seed corpus and
# fails when one finds a crash, a leak or undefined behaviour.
#   fuzz/run-fuzzers.sh BUILD_DIR SECONDS
set -eu

if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR SECONDS" >&2
    exit 2
fi
build_dir=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for name in plist strings ics service_form service_answer answer http_answer site_document request_head month_answers; do
    binary="$build_dir/bin/fuzz_$name"
    if [ ! -x "$binary" ]; then
        echo "missing $binary (configure with clang and -DTW_FUZZ=ON, build fuzz_$name)" >&2
        exit 2
    fi
    mkdir -p "$work/$name" "$work/artifacts-$name"
    cp "$here/corpus/$name"/* "$work/$name/"
    echo "== fuzz_$name for ${seconds}s"
    if ! "$binary" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=4096 -timeout=30 \
        -print_final_stats=1 -artifact_prefix="$work/artifacts-$name/" "$work/$name" \
        >"$work/fuzz_$name.log" 2>&1; then
        status=1
        tail -n 60 "$work/fuzz_$name.log" >&2
        for artifact in "$work/artifacts-$name"/*; do
            [ -e "$artifact" ] || continue
            echo "-- reproducer $(basename "$artifact") (base64):" >&2
            base64 "$artifact" | head -c 20000 >&2
            echo >&2
        done
        echo "fuzz_$name FAILED" >&2
    else
        grep -E "stat::number_of_executed_units|Done" "$work/fuzz_$name.log" || true
        echo "fuzz_$name passed"
    fi
done
exit $status
