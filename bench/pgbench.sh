#!/usr/bin/env bash
# pgbench against QorkivDB (Release build) and a throw-away PostgreSQL 15 cluster side by side:
# the same workloads on both, tps and average latency of each, and the ratio QorkivDB/PostgreSQL.
# Not a test: run it by hand (`bench/pgbench.sh [seconds per run]`) after `make release`.
# Each figure is the median of RUNS runs (3); SCALES ("1 10") and CLIENTS ("1 8 16") choose the
# grid: select-only (-S) simple and prepared, and TPC-B (PostgreSQL with fsync on, its default).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_PER_RUN=${1:-10}
RUNS=${RUNS:-3}
SCALES=${SCALES:-1 10}
CLIENTS=${CLIENTS:-1 8 16}
source "$ROOT/bench/lib.sh"
command -v pgbench >/dev/null || { echo "pgbench not installed" >&2; exit 1; }
# The throw-away PostgreSQL has no certificate, so pgbench's default (prefer TLS) would encrypt
# only QorkivDB's connections: both run in clear, as the comparison is of the engines.
export PGSSLMODE=disable

# QorkivDB on a free port with its own data directory.
start_qorkivdb
start_postgres

run() {  # run TARGET ARGS...: pgbench output on stdout
    local target=$1
    shift
    if [[ $target == qorkivdb ]]; then
        PGPASSWORD=bench pgbench -h 127.0.0.1 -p "$qport" -U admin "$@" kivdb 2>&1
    else
        pgbench -h 127.0.0.1 -p "$pport" -U postgres "$@" kivdb 2>&1
    fi
}

field() {  # field OUTPUT PATTERN: the number after the pattern
    sed -n "s/^$2 = \([0-9.]*\).*/\1/p" <<<"$1" | head -1
}

ratio() {  # ratio A B: A/B with three decimals, 0 when B is 0
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'
}

# Where `pgbench -i` cannot load the tables (a statement it needs is missing), the same rows go
# in through multi-row INSERTs, so the workloads can still be compared; the line says so.
load_with_inserts() {  # load_with_inserts SCALE
    run qorkivdb -i -I dt -s "$1" >>"$WORK/init-qorkivdb.log"
    python3 - "$1" <<'PY' >"$WORK/load.sql"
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
    PGPASSWORD=bench psql -X -q -h 127.0.0.1 -p "$qport" -U admin -d kivdb -f "$WORK/load.sql"
    run qorkivdb -i -I vp -s "$1" >>"$WORK/init-qorkivdb.log"
}

median() {  # median VALUES...: the middle one (the lower middle of an even count)
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# One workload on one target, RUNS times: sets TPS and LAT to the medians.
measure() {  # measure TARGET NAME PGBENCH-ARGS...
    local target=$1 name=$2 out t l
    shift 2
    local all_tps=() all_lat=()
    for _ in $(seq 1 "$RUNS"); do
        out=$(run "$target" -n "$@" -T "$SECONDS_PER_RUN")
        t=$(field "$out" "tps")
        l=$(field "$out" "latency average")
        if [[ -z $t ]]; then
            echo "$target failed on $name:" >&2
            tail -5 <<<"$out" >&2
            t=0
            l=0
        fi
        all_tps+=("$t")
        all_lat+=("$l")
    done
    TPS=$(median "${all_tps[@]}")
    LAT=$(median "${all_lat[@]}")
}

printf '%-40s %10s %10s %10s %10s %8s %8s\n' workload "qorkiv tps" "pg tps" "qorkiv ms" \
    "pg ms" "tps q/p" "lat q/p"
for scale in $SCALES; do
    for target in qorkivdb postgresql; do
        start=$(date +%s.%N)
        if ! run "$target" -i -s "$scale" -q >"$WORK/init-$target.log"; then
            echo "$target: pgbench -i failed ($(grep -m1 error "$WORK/init-$target.log")); loading with INSERTs"
            load_with_inserts "$scale"
        fi
        awk -v t="$target" -v s="$scale" -v a="$start" -v b="$(date +%s.%N)" \
            'BEGIN { printf "# %s pgbench -i -s %s: %.1f s\n", t, s, b - a }'
    done
    for workload in "-S -M simple" "-S -M prepared" "-M simple"; do
        for clients in $CLIENTS; do
            label=${workload/-S/select-only}
            [[ $workload == -S* ]] || label="tpcb-like $workload"
            name="s$scale $label -c $clients"
            # shellcheck disable=SC2086
            measure qorkivdb "$name" $workload -c "$clients" -j "$clients"
            q_tps=$TPS q_lat=$LAT
            # shellcheck disable=SC2086
            measure postgresql "$name" $workload -c "$clients" -j "$clients"
            printf '%-40s %10s %10s %10s %10s %8s %8s\n' "$name" "$q_tps" "$TPS" "$q_lat" \
                "$LAT" "$(ratio "$q_tps" "$TPS")" "$(ratio "$q_lat" "$LAT")"
        done
    done
done

# The concurrency modes under -M simple (the protocol T1000 and speed mode serve): standard,
# zepharine, t1000 and zepharine with speed mode on (two workers), each on a fresh server of its
# own beside the same PostgreSQL.
echo
echo "concurrency modes, -M simple"
printf '%-36s %12s %12s %8s\n' workload "qorkiv tps" "pg tps" "tps q/p"
MODE_PID=
for mode in standard zepharine t1000 speed; do
    [[ -n $MODE_PID ]] && { kill -KILL "$MODE_PID" && wait "$MODE_PID"; } 2>/dev/null || true
    engine=$mode
    [[ $mode == speed ]] && engine=zepharine
    mport=$(free_port)
    sed -e "s/^port = .*/port = $mport/" -e "s/^studio_port = .*/studio_port = $(free_port)/" \
        -e "s|qdata|qdata-$mode|" "$WORK/qorkivdb.conf" >"$WORK/$mode.conf"
    printf '[performance]\nconcurrency_engine = %s\n' "$engine" >>"$WORK/$mode.conf"
    "$SERVER_BIN" --config "$WORK/$mode.conf" >"$WORK/$mode.out" 2>"$WORK/$mode.err" &
    MODE_PID=$!
    for _ in $(seq 1 600); do grep -q "Ready for connections." "$WORK/$mode.out" && break; sleep 0.05; done
    PGPASSWORD=bench pgbench -h 127.0.0.1 -p "$mport" -U admin -i -s 1 -q kivdb >"$WORK/init-$mode.log" 2>&1
    if [[ $mode == speed ]]; then
        PGPASSWORD=bench psql -X -q -h 127.0.0.1 -p "$mport" -U admin -d kivdb \
            -c "SET veltra_points = 2" -c "ENABLE VELTRA SPEED" >/dev/null
    fi
    for script in "-S" ""; do
        for clients in 1 8; do
            name="$mode ${script:+select-only }${script:-tpcb-like} -c $clients"
            out=$(PGPASSWORD=bench pgbench -h 127.0.0.1 -p "$mport" -U admin -n $script -M simple \
                -c "$clients" -j "$clients" -T "$SECONDS_PER_RUN" kivdb 2>&1)
            q=$(field "$out" "tps")
            p=$(field "$(run postgresql -n $script -M simple -c "$clients" -j "$clients" \
                -T "$SECONDS_PER_RUN")" "tps")
            printf '%-36s %12s %12s %8s\n' "$name" "${q:-0}" "${p:-0}" "$(ratio "${q:-0}" "${p:-0}")"
        done
    done
done
