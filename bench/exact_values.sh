#!/usr/bin/env bash
# NUMERIC and timestamp queries beside a throw-away PostgreSQL 15 cluster: 1M rows of a
# NUMERIC(12,2) price, an INTEGER quantity and a TIMESTAMPTZ, loaded by COPY into both. Prints the
# best of three runs of SUM, AVG, SUM(price * qty) and ORDER BY the timestamp for each server,
# and checks that both give the same answers.
# Not a test: run it by hand (`bench/exact_values.sh [rows]`) after `make release`.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
ROWS=${1:-1000000}
source "$ROOT/bench/lib.sh"

python3 "$ROOT/bench/exact_values_rows.py" "$ROWS" "$WORK/rows.copy"
TABLE="CREATE TABLE t (id INTEGER PRIMARY KEY, price NUMERIC(12,2), qty INTEGER, at TIMESTAMPTZ)"
QUERIES=(
    "SELECT sum(price) FROM t"
    "SELECT avg(price) FROM t"
    "SELECT sum(price * qty) FROM t"
    "SELECT id FROM t ORDER BY at DESC, id LIMIT 10"
)

q_start "$WORK/q" 100000000
q_sql -c "$TABLE" -c "\\copy t FROM '$WORK/rows.copy'"

pport=$(free_port)
mkdir "$WORK/pg"
chown "$PG_USER" "$WORK/pg" 2>/dev/null || true
as_pg "$PG_BIN/initdb" -D "$WORK/pg" -U postgres -A trust >"$WORK/initdb.log" 2>&1
as_pg "$PG_BIN/pg_ctl" -D "$WORK/pg" -l "$WORK/pg/server.log" -w \
    -o "-p $pport -k $WORK/pg -c listen_addresses=127.0.0.1 -c timezone=UTC" start >/dev/null
p_sql() { psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pport" -U postgres -d postgres "$@"; }
p_sql -c "$TABLE" -c "\\copy t FROM '$WORK/rows.copy'" -c "VACUUM ANALYZE t"

# best_of SQL_RUNNER QUERY: the fastest of three runs, in seconds.
best_of() {
    local best=999999 t0 t
    for _ in 1 2 3; do
        t0=$(now)
        "$1" -At -c "$2" >/dev/null
        t=$(elapsed "$t0" "$(now)")
        best=$(awk -v a="$best" -v b="$t" 'BEGIN { print (b < a ? b : a) }')
    done
    echo "$best"
}

echo "rows: $ROWS (NUMERIC(12,2), INTEGER, TIMESTAMPTZ)"
printf '%-48s %10s %10s %7s %s\n' query "qorkiv s" "pg s" "q/p" "same answer"
for sql in "${QUERIES[@]}"; do
    q=$(best_of q_sql "$sql")
    p=$(best_of p_sql "$sql")
    same=no
    [[ $(q_sql -At -c "$sql") == "$(p_sql -At -c "$sql")" ]] && same=yes
    printf '%-48s %10s %10s %7s %s\n' "$sql" "$q" "$p" \
        "$(awk -v a="$q" -v b="$p" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')" "$same"
done
