#!/usr/bin/env bash
# Replays every kept input of each fuzz target, then fuzzes all targets at
# once for a bounded time (one process per target, at most one per core) on
# a copy of their corpora, and fails when one finds a crash, a leak or
# undefined behaviour.
#   fuzz/run-fuzzers.sh [--write-corpus] BUILD_DIR SECONDS
#
# fuzz/corpus/NAME/ is the corpus of fuzz_NAME. Files with names of their own
# are the hand-made seeds and the reproducers of past findings: they are
# never removed, and every run replays them first. Files named by a content
# hash (libFuzzer's 40 hex digits) are the minimised corpus that
# --write-corpus rewrites after the run: the inputs, out of the old corpus
# and what this run found, that reach coverage the named files do not.
# --write-corpus also copies what a failing run found (crash-*, leak-*,
# timeout-*, oom-*) into the target's folder, to commit next to the fix.
set -euo pipefail

write_corpus=0
if [ "${1:-}" = "--write-corpus" ]; then
    write_corpus=1
    shift
fi
if [ $# -ne 2 ]; then
    echo "usage: $0 [--write-corpus] BUILD_DIR SECONDS" >&2
    exit 2
fi
build_dir=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

targets=(plist strings ics service_form service_answer answer http_answer site_document request_head month_answers)
options=(-max_len=65536 -rss_limit_mb=4096 -timeout=30)
for name in "${targets[@]}"; do
    if [ ! -x "$build_dir/bin/fuzz_$name" ]; then
        echo "missing $build_dir/bin/fuzz_$name (configure with clang and -DTW_FUZZ=ON, build fuzz_$name)" >&2
        exit 2
    fi
done
cores=$(nproc)
echo "fuzz: ${#targets[@]} targets, ${seconds}s each, up to $cores at once"

is_hashed() { [[ $(basename "$1") =~ ^[0-9a-f]{40}$ ]]; }

# Runs "$@" for each target in the background, at most one per core; the
# status of each is left in $work/NAME.status.
for_each_target() {
    local name
    for name in "${targets[@]}"; do
        while [ "$(jobs -rp | wc -l)" -ge "$cores" ]; do
            wait -n || true
        done
        ("$@" "$name" && echo 0 >"$work/$name.status" || echo 1 >"$work/$name.status") &
    done
    wait
}

replay() {
    local name=$1
    "$build_dir/bin/fuzz_$name" "${options[@]}" "$here/corpus/$name"/* >"$work/replay-$name.log" 2>&1
}

fuzz() {
    local name=$1
    mkdir -p "$work/$name" "$work/artifacts-$name"
    cp "$here/corpus/$name"/* "$work/$name/"
    "$build_dir/bin/fuzz_$name" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$work/artifacts-$name/" "$work/$name" >"$work/fuzz-$name.log" 2>&1
}

# The named files stay; the hashed ones become what libFuzzer's merge keeps
# beyond them out of the old corpus and this run's finds.
merge() {
    local name=$1 kept=$work/merge-$name file
    mkdir -p "$kept"
    for file in "$here/corpus/$name"/*; do
        is_hashed "$file" || cp "$file" "$kept/"
    done
    "$build_dir/bin/fuzz_$name" "${options[@]}" -merge=1 "$kept" "$here/corpus/$name" "$work/$name" \
        >"$work/merge-$name.log" 2>&1
}

status=0
for_each_target replay
for name in "${targets[@]}"; do
    count=$(find "$here/corpus/$name" -type f | wc -l)
    if [ "$(cat "$work/$name.status")" = 0 ]; then
        echo "fuzz_$name: replayed $count kept inputs"
    else
        status=1
        tail -n 60 "$work/replay-$name.log" >&2
        echo "fuzz_$name: a kept input FAILED" >&2
    fi
done

for_each_target fuzz
for name in "${targets[@]}"; do
    if [ "$(cat "$work/$name.status")" = 0 ]; then
        units=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz-$name.log")
        echo "fuzz_$name: ${units:-?} executions in ${seconds}s, passed"
        continue
    fi
    status=1
    tail -n 60 "$work/fuzz-$name.log" >&2
    for artifact in "$work/artifacts-$name"/*; do
        [ -e "$artifact" ] || continue
        echo "-- reproducer $(basename "$artifact") (base64):" >&2
        base64 "$artifact" | head -c 20000 >&2
        echo >&2
        if [ $write_corpus = 1 ]; then
            cp "$artifact" "$here/corpus/$name/"
            echo "-- kept as fuzz/corpus/$name/$(basename "$artifact")" >&2
        fi
    done
    echo "fuzz_$name FAILED" >&2
done

if [ $write_corpus = 1 ]; then
    for_each_target merge
    for name in "${targets[@]}"; do
        if [ "$(cat "$work/$name.status")" != 0 ]; then
            tail -n 30 "$work/merge-$name.log" >&2
            echo "fuzz_$name: merging FAILED, its corpus is left as it was" >&2
            status=1
            continue
        fi
        for file in "$here/corpus/$name"/*; do
            if is_hashed "$file"; then rm "$file"; fi
        done
        for file in "$work/merge-$name"/*; do
            if is_hashed "$file"; then cp "$file" "$here/corpus/$name/"; fi
        done
        echo "fuzz_$name: corpus written back, $(find "$here/corpus/$name" -type f | wc -l) files"
    done
fi
exit $status
