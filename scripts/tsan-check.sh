#!/usr/bin/env bash
# Builds the ThreadSanitizer preset and runs the unit tests and the end-to-end tests where
# sessions run side by side under it; fails when any data race or lock-order report is written.
# Too slow for every CI run (a full TSan build); run it after changing locks, the read views or
# what sessions share.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target unit_tests qorkivdb-server
build=build/tsan
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
export TSAN_OPTIONS="halt_on_error=0 exitcode=0 second_deadlock_stack=1 log_path=$reports/report"

"$build/tests/unit_tests" --gtest_brief=1
concurrent_tests=(readers_during_writes crash_readers crash_writers parallel_reads
                  session_transactions writers_replay concurrency_modes idle_sockets)
for name in "${concurrent_tests[@]}"; do
    echo "== $name"
    bash "tests/e2e/$name.sh" "$build/server/qorkivdb-server"
done

shopt -s nullglob
found=("$reports"/report.*)
if ((${#found[@]} > 0)); then
    grep -h SUMMARY "${found[@]}" | sort | uniq -c
    cat "${found[0]}"
    exit 1
fi
echo "no ThreadSanitizer reports"
