#!/usr/bin/env bash
# Readers beside writers, QorkivDB (Release build) beside a throw-away PostgreSQL 15 cluster in
# the same run, pgbench scale 1, 8 clients:
#   (a) select-only (-S) alone;
#   (b) select-only while one session holds a write transaction open for the whole run;
#   (c) select-only beside 8 TPC-B clients (both figures);
#   (d) TPC-B while one session runs a long read in a loop, beside TPC-B alone.
# Not a test: run it by hand (`bench/readers_during_writes.sh [seconds per run]`) after
# `make release`. The machine's other load moves the figures; compare within one run.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_PER_RUN=${1:-10}
source "$ROOT/bench/lib.sh"
command -v pgbench >/dev/null || { echo "pgbench not installed" >&2; exit 1; }
export PGSSLMODE=disable

start_qorkivdb
start_postgres

connection() {  # connection TARGET: libpq arguments
    if [[ $1 == qorkivdb ]]; then echo "-h 127.0.0.1 -p $qport -U admin"; else echo "-h 127.0.0.1 -p $pport -U postgres"; fi
}
bench() {  # bench TARGET PGBENCH-ARGS...: pgbench's tps
    local target=$1
    shift
    # shellcheck disable=SC2046
    PGPASSWORD=bench pgbench $(connection "$target") "$@" kivdb 2>&1 |
        sed -n 's/^tps = \([0-9.]*\).*/\1/p' | head -1
}
sql() {  # sql TARGET: psql reading its script from standard input
    local target=$1
    # shellcheck disable=SC2046
    PGPASSWORD=bench psql -X -q $(connection "$target") -d kivdb -v ON_ERROR_STOP=1 >/dev/null
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# The long read of (d): a join of every account with every teller, counted.
LONG_READ="SELECT count(*) FROM pgbench_accounts a CROSS JOIN pgbench_tellers t WHERE a.abalance + t.tbalance > -1000000000;"

declare -A fig
for target in qorkivdb postgresql; do
    # shellcheck disable=SC2046
    PGPASSWORD=bench pgbench $(connection "$target") -i -s 1 -q kivdb >"$WORK/init-$target.log" 2>&1
    run="-n -c 8 -j 8 -T $SECONDS_PER_RUN"
    # shellcheck disable=SC2086
    fig[$target,a]=$(bench "$target" -S $run)

    # (b): one session's write transaction stays open (idle, client-side sleep) for the run.
    printf 'BEGIN;\nUPDATE pgbench_branches SET bbalance = bbalance + 1 WHERE bid = 1;\n\\! sleep %s\nROLLBACK;\n' \
        "$((SECONDS_PER_RUN + 3))" | sql "$target" &
    holder=$!
    sleep 1
    # shellcheck disable=SC2086
    fig[$target,b]=$(bench "$target" -S $run)
    wait "$holder"

    # (c): select-only beside TPC-B.
    # shellcheck disable=SC2086
    bench "$target" $run >"$WORK/c-tpcb-$target" &
    tpcb=$!
    # shellcheck disable=SC2086
    fig[$target,c]=$(bench "$target" -S $run)
    wait "$tpcb"
    fig[$target,c_tpcb]=$(cat "$WORK/c-tpcb-$target")

    # (d): TPC-B alone, then beside the long read in a loop.
    # shellcheck disable=SC2086
    fig[$target,d_alone]=$(bench "$target" $run)
    start=$(date +%s.%N)
    echo "$LONG_READ" | sql "$target"
    fig[$target,long]=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
    ( end=$((SECONDS + SECONDS_PER_RUN + 2)); while ((SECONDS < end)); do echo "$LONG_READ" | sql "$target"; done ) &
    looping=$!
    sleep 0.5
    # shellcheck disable=SC2086
    fig[$target,d]=$(bench "$target" $run)
    kill "$looping" 2>/dev/null || true
    wait "$looping" 2>/dev/null || true
done

printf '%-52s %12s %12s %8s\n' case "qorkiv tps" "pg tps" "q/p"
line() { printf '%-52s %12s %12s %8s\n' "$1" "${fig[qorkivdb,$2]:-0}" "${fig[postgresql,$2]:-0}" "$(ratio "${fig[qorkivdb,$2]:-0}" "${fig[postgresql,$2]:-0}")"; }
line "(a) select-only -c 8 alone" a
line "(b) select-only -c 8, a write transaction held open" b
line "(c) select-only -c 8 beside 8 TPC-B clients" c
line "(c) TPC-B -c 8 beside 8 select-only clients" c_tpcb
line "(d) TPC-B -c 8 alone" d_alone
line "(d) TPC-B -c 8 beside a long read in a loop" d
echo "long read: qorkivdb ${fig[qorkivdb,long]} s, postgresql ${fig[postgresql,long]} s"
echo "qorkivdb (b)/(a): $(ratio "${fig[qorkivdb,b]:-0}" "${fig[qorkivdb,a]:-0}")," \
    "(d)/(d alone): $(ratio "${fig[qorkivdb,d]:-0}" "${fig[qorkivdb,d_alone]:-0}")"
