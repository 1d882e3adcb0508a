#!/usr/bin/env bash
# Unique keys at growing sizes, beside a throw-away PostgreSQL 15 cluster: a table keyed by a
# UNIQUE column, by a partial unique index (the soft-delete pattern) and by a unique index over an
# expression (lower(email)), each loaded with ROWS rows (10k, 40k and 160k by default) by one
# INSERT ... SELECT, then 1,000 single INSERTs, an UPDATE of every row's key, and a restart that
# replays it all from the log (kill -9, so no checkpoint at shutdown) and one after a SIGTERM.
# Prints each time, its ratio to the UNIQUE column's at the same size and PostgreSQL's time.
# Not a test: run it by hand (`bench/unique_keys.sh`) after `make release`; SIZES overrides the
# sizes ("10000 40000 160000").
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SIZES=${SIZES:-10000 40000 160000}
source "$ROOT/bench/lib.sh"

start_postgres
p_sql() { psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pport" -U postgres -d kivdb "$@"; }

declare -A KEY=(
    [unique]="CREATE TABLE t (id INTEGER, email TEXT UNIQUE, deleted_at TIMESTAMP, n INTEGER)"
    [partial]="CREATE TABLE t (id INTEGER, email TEXT, deleted_at TIMESTAMP, n INTEGER);
               CREATE UNIQUE INDEX t_live_email ON t (email) WHERE deleted_at IS NULL"
    [expression]="CREATE TABLE t (id INTEGER, email TEXT, deleted_at TIMESTAMP, n INTEGER);
                  CREATE UNIQUE INDEX t_lower_email ON t (lower(email))"
)
KINDS="unique partial expression"

# The 1,000 single INSERTs, after the rows of a load of $1.
singles() {
    for ((i = $1 + 1; i <= $1 + 1000; i++)); do
        echo "INSERT INTO t VALUES ($i, 'User$i@x.com', NULL, $i);"
    done >"$WORK/singles.sql"
}
load() { echo "INSERT INTO t SELECT g, 'User' || g || '@x.com', NULL, g FROM generate_series(1, $1) g"; }
UPDATE="UPDATE t SET email = email || '.org'"

# timed CMD...: runs CMD, prints the seconds it took.
timed() {
    local start
    start=$(now)
    "$@" >/dev/null
    elapsed "$start" "$(now)"
}

printf '%-10s %7s %-10s %9s %9s %9s %9s %9s\n' size rows key insert singles update restart9 restartT
declare -A T
for rows in $SIZES; do
    singles "$rows"
    for kind in $KINDS; do
        data="$WORK/q_${kind}_$rows"
        q_start "$data" 100000000
        q_sql -c "${KEY[$kind]}"
        ins=$(timed q_sql -c "$(load "$rows")")
        one=$(timed q_sql -f "$WORK/singles.sql")
        upd=$(timed q_sql -c "$UPDATE")
        kill -KILL "$QPID"; wait "$QPID" 2>/dev/null || true; QPID=
        start_qorkivdb "$data" "$(checkpoint_every 100000000)"
        r9=$STARTUP
        [[ $(q_sql -tAc "SELECT count(*) FROM t") == $((rows + 1000)) ]] || { echo "rows lost" >&2; exit 1; }
        stop_qorkivdb
        start_qorkivdb "$data" "$(checkpoint_every 100000000)"
        rt=$STARTUP
        # The key still refuses what it refused before the restarts.
        if q_sql -c "INSERT INTO t VALUES (0, 'User1@x.com.org', NULL, 0)" 2>/dev/null; then
            echo "$kind: the key let a duplicate in after the restarts" >&2; exit 1
        fi
        stop_qorkivdb
        T[$kind,ins]=$ins T[$kind,one]=$one T[$kind,upd]=$upd T[$kind,r9]=$r9 T[$kind,rt]=$rt
        printf '%-10s %7s %-10s %9s %9s %9s %9s %9s\n' qorkivdb "$rows" "$kind" "$ins" "$one" "$upd" "$r9" "$rt"
    done
    for kind in partial expression; do
        printf '%-10s %7s %-10s' "ratio" "$rows" "$kind"
        for m in ins one upd r9 rt; do printf ' %9s' "$(ratio "${T[$kind,$m]}" "${T[unique,$m]}")"; done
        echo
    done
    for kind in $KINDS; do
        p_sql -c "DROP TABLE IF EXISTS t" -c "${KEY[$kind]}"
        ins=$(timed p_sql -c "$(load "$rows")")
        one=$(timed p_sql -f "$WORK/singles.sql")
        upd=$(timed p_sql -c "$UPDATE")
        printf '%-10s %7s %-10s %9s %9s %9s %9s %9s\n' postgres "$rows" "$kind" "$ins" "$one" "$upd" - -
    done
done
