#!/usr/bin/env bash
# NUMERIC and timestamp queries beside a throw-away PostgreSQL 15 cluster: 1M rows of a
# NUMERIC(12,2) price, an INTEGER quantity and a TIMESTAMPTZ, loaded by COPY into both. Prints the
# median of three runs of SUM, AVG, SUM(price * qty), their GROUP BY and WHERE forms and ORDER BY
# the timestamp for each server, the servers' runs interleaved so that a busy machine slows both
# alike, the load average, and whether both give the same answers.
# With BASELINE_BIN set to another build of the server, that build answers beside the two (a
# before/after comparison in one run).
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
    "SELECT count(*), min(price), max(price) FROM t"
    "SELECT qty, sum(price) FROM t GROUP BY qty ORDER BY qty"
    "SELECT sum(price) FROM t WHERE qty > 10"
    "SELECT id FROM t ORDER BY at DESC, id LIMIT 10"
)

q_start "$WORK/q" 100000000
q_sql -c "$TABLE" -c "\\copy t FROM '$WORK/rows.copy'"
runners=(q_sql)
if [[ -n ${BASELINE_BIN:-} ]]; then
    start_baseline "$BASELINE_BIN"
    b_sql -c "$TABLE" -c "\\copy t FROM '$WORK/rows.copy'"
    runners=(b_sql q_sql)
fi

pport=$(free_port)
mkdir "$WORK/pg"
chown "$PG_USER" "$WORK/pg" 2>/dev/null || true
as_pg "$PG_BIN/initdb" -D "$WORK/pg" -U postgres -A trust >"$WORK/initdb.log" 2>&1
as_pg "$PG_BIN/pg_ctl" -D "$WORK/pg" -l "$WORK/pg/server.log" -w \
    -o "-p $pport -k $WORK/pg -c listen_addresses=127.0.0.1 -c timezone=UTC" start >/dev/null
p_sql() { psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pport" -U postgres -d postgres "$@"; }
p_sql -c "$TABLE" -c "\\copy t FROM '$WORK/rows.copy'" -c "VACUUM ANALYZE t"
runners+=(p_sql)

# run_once SQL_RUNNER QUERY: the seconds of one run.
run_once() {
    local t0
    t0=$(now)
    "$1" -At -c "$2" >/dev/null
    elapsed "$t0" "$(now)"
}

echo "rows: $ROWS (NUMERIC(12,2), INTEGER, TIMESTAMPTZ); load average: $(cut -d' ' -f1-3 /proc/loadavg)"
heads=()
for r in "${runners[@]}"; do heads+=("${r%_sql} s"); done
printf '%-58s' query; printf ' %9s' "${heads[@]}"; printf ' %7s %s\n' "q/p" "same answer"
for sql in "${QUERIES[@]}"; do
    declare -A times=()
    for _ in 1 2 3; do
        for r in "${runners[@]}"; do times[$r]+="$(run_once "$r" "$sql") "; done
    done
    medians=()
    for r in "${runners[@]}"; do
        # shellcheck disable=SC2086
        medians+=("$(median ${times[$r]})")
    done
    same=yes
    for r in "${runners[@]}"; do
        [[ $("$r" -At -c "$sql") == "$(p_sql -At -c "$sql")" ]] || same=no
    done
    unset times
    printf '%-58s' "$sql"; printf ' %9s' "${medians[@]}"
    printf ' %7s %s\n' "$(ratio "${medians[-2]}" "${medians[-1]}")" "$same"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
