#!/usr/bin/env bash
# Bulk load and memory beside a throw-away PostgreSQL 15 cluster: 1M rows of four INTEGERs, a
# TEXT of 10-20 characters and a PRIMARY KEY, loaded by COPY FROM STDIN and by INSERT batches of
# 1,000 rows. Prints load times and their ratio to PostgreSQL's, bytes per row (RSS growth after
# the load and after a restart; PostgreSQL's table and index size), the checkpoint and log sizes,
# and start-up time from the log alone and after a checkpoint.
# Not a test: run it by hand (`bench/load_memory.sh [rows]`) after `make release`; LOADS names
# the loads to run (default "copy insert").
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
ROWS=${1:-1000000}
BATCH=1000
source "$ROOT/bench/lib.sh"
per_row() { awk -v a="$1" -v b="$2" -v n="$ROWS" 'BEGIN { printf "%.0f", (b - a) / n }'; }
rss_bytes() { awk '/^VmRSS:/ { print $2 * 1024 }' "/proc/$1/status"; }

# The same rows for both servers: a COPY text file and a file of INSERT batches.
python3 - "$ROWS" "$BATCH" "$WORK" <<'PY'
import random, string, sys
rows, batch, work = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rng = random.Random(24)
letters = string.ascii_letters
data = [(i, rng.randrange(1 << 31), rng.randrange(1000), rng.randrange(-5000, 5000),
         "".join(rng.choice(letters) for _ in range(rng.randint(10, 20)))) for i in range(1, rows + 1)]
with open(f"{work}/rows.copy", "w") as f:
    f.writelines(f"{a}\t{b}\t{c}\t{d}\t{t}\n" for a, b, c, d, t in data)
with open(f"{work}/rows.sql", "w") as f:
    for s in range(0, rows, batch):
        f.write("INSERT INTO t VALUES " +
                ",".join(f"({a},{b},{c},{d},'{t}')" for a, b, c, d, t in data[s:s + batch]) + ";\n")
PY
TABLE="CREATE TABLE t (a INTEGER PRIMARY KEY, b INTEGER, c INTEGER, d INTEGER, e TEXT)"

# Waits (up to two minutes) until the checkpoint file of DATA_DIR is in place.
wait_for_checkpoint() {
    local waited=0
    until [[ -f $1/kivdb.checkpoint && ! -f $1/kivdb.checkpoint.tmp ]]; do
        ((waited++ < 12000)) || { echo "no checkpoint written in $1" >&2; return 1; }
        sleep 0.01
    done
}

Q=()
q_run() {  # q_run copy|insert: sets Q to the figures of one load
    local dir=$WORK/q-$1 base before t0 load after rss_restart log_only checkpointed
    q_start "$dir" 100000000
    base=$(rss_bytes "$QPID")
    q_sql -c "$TABLE"
    before=$(rss_bytes "$QPID")
    t0=$(now)
    if [[ $1 == copy ]]; then
        q_sql -c "\\copy t FROM '$WORK/rows.copy'"
    else
        q_sql -f "$WORK/rows.sql"
    fi
    load=$(elapsed "$t0" "$(now)")
    after=$(rss_bytes "$QPID")
    stop_qorkivdb
    local log_bytes
    log_bytes=$(du -sb "$dir" | cut -f1)
    q_start "$dir" 100000000
    log_only=$STARTUP
    rss_restart=$(rss_bytes "$QPID")
    stop_qorkivdb
    # One statement with an interval of one record writes a checkpoint of the loaded table; the
    # checkpoint thread writes it after the statement, so wait for the file before stopping.
    q_start "$dir" 1
    q_sql -c "CREATE TABLE checkpoint_now (x INTEGER)"
    wait_for_checkpoint "$dir"
    stop_qorkivdb
    q_start "$dir" 100000000
    checkpointed=$STARTUP
    stop_qorkivdb
    local ck_bytes=0
    [[ -f $dir/kivdb.checkpoint ]] && ck_bytes=$(stat -c %s "$dir/kivdb.checkpoint")
    Q=("$load" "$(per_row "$before" "$after")" "$(per_row "$base" "$rss_restart")" "$log_only"
       "$checkpointed" "$ck_bytes" "$log_bytes")
}

# PostgreSQL 15 with fsync on, trust on loopback.
pport=$(free_port)
mkdir "$WORK/pg"
chown "$PG_USER" "$WORK/pg" 2>/dev/null || true
as_pg "$PG_BIN/initdb" -D "$WORK/pg" -U postgres -A trust >"$WORK/initdb.log" 2>&1
as_pg "$PG_BIN/pg_ctl" -D "$WORK/pg" -l "$WORK/pg/server.log" -w \
    -o "-p $pport -k $WORK/pg -c listen_addresses=127.0.0.1" start >/dev/null
p_sql() { psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pport" -U postgres -d postgres "$@"; }
p_run() {  # p_run copy|insert: seconds, table and index bytes per row
    p_sql -c "DROP TABLE IF EXISTS t" -c "$TABLE" -c CHECKPOINT
    local t0 load
    t0=$(now)
    if [[ $1 == copy ]]; then
        p_sql -c "\\copy t FROM '$WORK/rows.copy'"
    else
        p_sql -f "$WORK/rows.sql"
    fi
    load=$(elapsed "$t0" "$(now)")
    echo "$load $(p_sql -At -c "SELECT pg_total_relation_size('t') / $ROWS")"
}
p_recovery() {  # seconds PostgreSQL takes to come back after an immediate stop
    as_pg "$PG_BIN/pg_ctl" -D "$WORK/pg" -m immediate stop >/dev/null
    local t0
    t0=$(now)
    as_pg "$PG_BIN/pg_ctl" -D "$WORK/pg" -l "$WORK/pg/server.log" -w \
        -o "-p $pport -k $WORK/pg -c listen_addresses=127.0.0.1" start >/dev/null
    elapsed "$t0" "$(now)"
}

echo "rows: $ROWS (4 x INTEGER, TEXT 10-20 chars, PRIMARY KEY); INSERT batches of $BATCH"
printf '%-8s %9s %9s %7s %12s %14s %12s %12s %14s %10s\n' load "qorkiv s" "pg s" "q/p" \
    "q B/row" "q B/row rest." "pg B/row" "start log s" "start ckpt s" "ckpt B/row"
for method in ${LOADS:-copy insert}; do
    q_run "$method"
    read -r q_load q_row q_restart q_log_only q_ckpt ck_bytes log_bytes <<<"${Q[*]}"
    read -r p_load p_row < <(p_run "$method")
    printf '%-8s %9s %9s %7s %12s %14s %12s %12s %14s %10s\n' "$method" "$q_load" "$p_load" \
        "$(ratio "$q_load" "$p_load")" "$q_row" "$q_restart" "$p_row" "$q_log_only" "$q_ckpt" \
        "$(per_row 0 "$ck_bytes")"
    echo "  $method: data directory after the load $(per_row 0 "$log_bytes") B/row"
done
echo "postgresql crash recovery after the INSERT load: $(p_recovery) s"
