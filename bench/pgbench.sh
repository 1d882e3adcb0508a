#!/usr/bin/env bash
# pgbench against QorkivDB (Release build) and a throw-away PostgreSQL 15 cluster side by side:
# the same workloads on both, tps and average latency of each, and the ratio QorkivDB/PostgreSQL.
# Not a test: run it by hand (`bench/pgbench.sh [seconds per run]`) after `make release`.
# Each figure is the median of RUNS runs (3), beside the range of the tps; the runs of a workload
# take turns across the servers, so that a busy spell of the machine falls on all of them alike.
# SCALES ("1 10") and CLIENTS ("1 8 16") choose the grid: select-only (-S) simple and prepared,
# TPC-B (PostgreSQL with fsync on, its default) and transfers between two random accounts (two
# UPDATEs and a history INSERT in one transaction), in the concurrency mode ENGINE (the server's
# default when empty). MODES ("standard zepharine t1000 speed") and MODE_CLIENTS ("1 8") choose
# the runs of each concurrency mode at scale 1. BASELINE_SERVER names another build of the server
# (an older one, say) that runs every workload too, in columns of its own. The writing workloads
# of the modes run with --max-tries MAX_TRIES (0: as often as the run's time allows): a
# transaction refused with 40001 (T1000's COMMIT, PostgreSQL's serialization failures) is
# retried, and each row ends with the share of retried transactions and the count of failed
# ones (retries exhausted or another error) of each server.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_PER_RUN=${1:-10}
RUNS=${RUNS:-3}
SCALES=${SCALES:-1 10}
CLIENTS=${CLIENTS:-1 8 16}
ENGINE=${ENGINE:-}
MODES=${MODES-standard zepharine t1000 speed}
MODE_CLIENTS=${MODE_CLIENTS:-1 8}
MAX_TRIES=${MAX_TRIES:-0}
source "$ROOT/bench/lib.sh"
command -v pgbench >/dev/null || { echo "pgbench not installed" >&2; exit 1; }
[[ -z ${BASELINE_SERVER:-} || -x $BASELINE_SERVER ]] || { echo "no $BASELINE_SERVER" >&2; exit 1; }
# The throw-away PostgreSQL has no certificate, so pgbench's default (prefer TLS) would encrypt
# only QorkivDB's connections: both run in clear, as the comparison is of the engines.
export PGSSLMODE=disable

# The servers compared, in column order, with their short names and ports.
TARGETS=(qorkivdb postgresql)
[[ -n ${BASELINE_SERVER:-} ]] && TARGETS=(qorkivdb baseline postgresql)
declare -A LABEL=([qorkivdb]=qorkiv [baseline]=base [postgresql]=pg) PORT

mode_settings() {  # mode_settings ENGINE: the configuration section choosing it, none when empty
    [[ -z $1 ]] || printf '[performance]\nconcurrency_engine = %s\n' "$1"
}

# start_qorkivdbs NAME [SETTINGS]: QorkivDB, and the baseline build when one is named, on fresh
# ports and data directories named after NAME.
start_qorkivdbs() {
    qport= sport=
    start_qorkivdb "$WORK/$1" "${2:-}"
    PORT[qorkivdb]=$qport
    if [[ -n ${BASELINE_SERVER:-} ]]; then
        start_beside "$BASELINE_SERVER" "$WORK/$1-baseline" "${2:-}"
        PORT[baseline]=$bport
    fi
}
stop_qorkivdbs() {
    local pids=("$QPID" ${MODE_PID:+"$MODE_PID"})
    { kill -KILL "${pids[@]}"; wait "${pids[@]}"; } 2>/dev/null || true
    QPID= MODE_PID=
}

run() {  # run TARGET ARGS...: pgbench output on stdout
    local target=$1
    shift
    if [[ $target == postgresql ]]; then
        pgbench -h 127.0.0.1 -p "${PORT[$target]}" -U postgres "$@" kivdb 2>&1
    else
        PGPASSWORD=bench pgbench -h 127.0.0.1 -p "${PORT[$target]}" -U admin "$@" kivdb 2>&1
    fi
}
q_psql() {  # q_psql TARGET ARGS...: psql to a QorkivDB target
    PGPASSWORD=bench psql -X -q -h 127.0.0.1 -p "${PORT[$1]}" -U admin -d kivdb "${@:2}"
}

field() {  # field OUTPUT PATTERN: the number after the pattern
    sed -n "s/^$2 = \([0-9.]*\).*/\1/p" <<<"$1" | head -1
}
retried_share() {  # retried_share OUTPUT: the percentage of transactions retried (0 when none)
    local share
    share=$(sed -n 's/^number of transactions retried: [0-9]* (\([0-9.]*\)%).*/\1/p' <<<"$1")
    echo "${share:-0}"
}
failed_count() {  # failed_count OUTPUT: the transactions that failed (0 when pgbench says none)
    local failed
    failed=$(sed -n 's/^number of failed transactions: \([0-9]*\).*/\1/p' <<<"$1")
    echo "${failed:-0}"
}

# Where `pgbench -i` cannot load the tables (a statement it needs is missing), the same rows go
# in through multi-row INSERTs, so the workloads can still be compared; the line says so.
load_with_inserts() {  # load_with_inserts TARGET SCALE
    run "$1" -i -I dt -s "$2" >>"$WORK/init-$1.log"
    python3 - "$2" <<'PY' >"$WORK/load.sql"
import sys
scale = int(sys.argv[1])
print("insert into pgbench_branches(bid,bbalance) values " +
      ",".join(f"({b},0)" for b in range(1, scale + 1)) + ";")
print("insert into pgbench_tellers(tid,bid,tbalance) values " +
      ",".join(f"({t},{(t - 1) // 10 + 1},0)" for t in range(1, 10 * scale + 1)) + ";")
for start in range(0, 100000 * scale, 5000):
    print("insert into pgbench_accounts(aid,bid,abalance,filler) values " +
          ",".join(f"({a},{(a - 1) // 100000 + 1},0,'')" for a in range(start + 1, start + 5001)) + ";")
PY
    q_psql "$1" -f "$WORK/load.sql"
    run "$1" -i -I vp -s "$2" >>"$WORK/init-$1.log"
}

init() {  # init TARGET SCALE: pgbench's tables at SCALE on TARGET
    if ! run "$1" -i -s "$2" -q >"$WORK/init-$1.log"; then
        echo "$1: pgbench -i failed ($(grep -m1 error "$WORK/init-$1.log")); loading with INSERTs"
        load_with_inserts "$1" "$2"
    fi
}

# One workload: RUNS rounds in which each target runs once. Sets TPS and LAT (medians) and RANGE
# (lowest-highest tps) of each target.
declare -A TPS LAT RANGE RETRIED FAILED
measure() {  # measure NAME PGBENCH-ARGS...
    local name=$1 out t l target
    shift
    local -A all_tps=() all_lat=() all_retried=() failed=()
    for _ in $(seq 1 "$RUNS"); do
        for target in "${TARGETS[@]}"; do
            out=$(run "$target" -n "$@" -T "$SECONDS_PER_RUN")
            t=$(field "$out" "tps")
            l=$(field "$out" "latency average")
            if [[ -z $t ]]; then
                echo "$target failed on $name:" >&2
                tail -5 <<<"$out" >&2
                t=0 l=0
            fi
            all_tps[$target]+="$(printf '%.0f' "$t") " all_lat[$target]+="$l "
            all_retried[$target]+="$(retried_share "$out") "
            failed[$target]=$((${failed[$target]:-0} + $(failed_count "$out")))
        done
    done
    for target in "${TARGETS[@]}"; do
        # shellcheck disable=SC2086
        RETRIED[$target]=$(median ${all_retried[$target]}) FAILED[$target]=${failed[$target]}
        # shellcheck disable=SC2086
        TPS[$target]=$(median ${all_tps[$target]}) LAT[$target]=$(median ${all_lat[$target]})
        # shellcheck disable=SC2086
        RANGE[$target]=$(printf '%s\n' ${all_tps[$target]} | sort -g | sed -n '1p;$p' | paste -sd-)
    done
}

print_header() {
    local target
    printf '%-34s' workload
    for target in "${TARGETS[@]}"; do printf ' %10s %-19s' "${LABEL[$target]} tps" range; done
    for target in "${TARGETS[@]}"; do printf ' %9s' "${LABEL[$target]} ms"; done
    printf ' %7s' "q/pg"
    [[ -n ${BASELINE_SERVER:-} ]] && printf ' %7s' "q/base"
    for target in "${TARGETS[@]}"; do printf ' %13s' "${LABEL[$target]} retry%/fail"; done
    echo
}
print_row() {  # print_row NAME: the figures measure left
    local target
    printf '%-34s' "$1"
    for target in "${TARGETS[@]}"; do printf ' %10s %-19s' "${TPS[$target]}" "${RANGE[$target]}"; done
    for target in "${TARGETS[@]}"; do printf ' %9s' "${LAT[$target]}"; done
    printf ' %7s' "$(ratio "${TPS[qorkivdb]}" "${TPS[postgresql]}")"
    [[ -n ${BASELINE_SERVER:-} ]] && printf ' %7s' "$(ratio "${TPS[qorkivdb]}" "${TPS[baseline]}")"
    for target in "${TARGETS[@]}"; do printf ' %13s' "${RETRIED[$target]}/${FAILED[$target]}"; done
    echo
}

cat >"$WORK/transfer.sql" <<'SQL'
\set a random(1, 100000 * :scale)
\set b random(1, 100000 * :scale)
\set d random(1, 100)
BEGIN;
UPDATE pgbench_accounts SET abalance = abalance - :d WHERE aid = :a;
UPDATE pgbench_accounts SET abalance = abalance + :d WHERE aid = :b;
INSERT INTO pgbench_history (tid, bid, aid, delta, mtime) VALUES (1, 1, :a, :d, CURRENT_TIMESTAMP);
END;
SQL

start_qorkivdbs qdata "$(mode_settings "$ENGINE")"
start_postgres
PORT[postgresql]=$pport

echo "grid, concurrency mode ${ENGINE:-default}"
print_header
for scale in $SCALES; do
    for target in "${TARGETS[@]}"; do
        start=$(now)
        init "$target" "$scale"
        echo "# $target pgbench -i -s $scale: $(elapsed "$start" "$(now)") s"
    done
    for workload in "-S -M simple" "-S -M prepared" "-M simple" "-f $WORK/transfer.sql -M simple"; do
        for clients in $CLIENTS; do
            label=${workload/-S/select-only}
            [[ $workload == -S* ]] || label="tpcb-like $workload"
            [[ $workload == -f* ]] && label="transfer -M simple"
            name="s$scale $label -c $clients"
            # shellcheck disable=SC2086
            measure "$name" $workload -c "$clients" -j "$clients"
            print_row "$name"
        done
    done
done

# The concurrency modes under -M simple (the protocol T1000 and speed mode serve) at scale 1:
# standard, zepharine, t1000 and zepharine with speed mode on (two workers), each on fresh servers
# of their own beside the same PostgreSQL, loaded afresh at scale 1 as well.
[[ -n $MODES ]] || exit 0
echo
echo "concurrency modes, scale 1, -M simple"
init postgresql 1
print_header
for mode in $MODES; do
    stop_qorkivdbs
    engine=$mode
    [[ $mode == speed ]] && engine=zepharine
    start_qorkivdbs "qdata-$mode" "$(mode_settings "$engine")"
    for target in "${TARGETS[@]}"; do
        [[ $target == postgresql ]] && continue
        init "$target" 1
        [[ $mode == speed ]] && q_psql "$target" -c "SET veltra_points = 2" -c "ENABLE VELTRA SPEED" >/dev/null
    done
    # TPC-B and the transfers as the modes' writing workloads, retried after 40001.
    for script in "-S" "--max-tries=$MAX_TRIES" "-f $WORK/transfer.sql --max-tries=$MAX_TRIES"; do
        label=select-only
        [[ $script == --max-tries* ]] && label=tpcb-like
        [[ $script == -f* ]] && label=transfer
        for clients in $MODE_CLIENTS; do
            name="$mode $label -c $clients"
            # shellcheck disable=SC2086
            measure "$name" $script -M simple -c "$clients" -j "$clients"
            print_row "$name"
        done
    done
done
