#!/usr/bin/env bash
# Queries that return every row of a 1M-row table, beside a throw-away PostgreSQL 15 cluster: the
# exact_values.sh table (INTEGER key, NUMERIC(12,2), INTEGER, TIMESTAMPTZ) read whole, sorted by
# the timestamp, sorted by the price and filtered, each through psql into /dev/null. The two
# servers run interleaved (one run of each in turn) and each time is the median of three; the
# load average is printed beside the figures, since other work on the machine moves them. Checks
# that both servers return the same rows (compared sorted, as ties may come in either order).
# With BEFORE_BIN set to another build of the server, that build runs too, interleaved with the
# others, for a before/after comparison in one run.
# Not a test: run it by hand (`bench/large_results.sh [rows]`) after `make release`.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
ROWS=${1:-1000000}
RUNS=${RUNS:-3}
source "$ROOT/bench/lib.sh"

python3 "$ROOT/bench/exact_values_rows.py" "$ROWS" "$WORK/rows.copy"
TABLE="CREATE TABLE t (id INTEGER PRIMARY KEY, price NUMERIC(12,2), qty INTEGER, at TIMESTAMPTZ)"
QUERIES=(
    "SELECT * FROM t"
    "SELECT id, at FROM t ORDER BY at"
    "SELECT id, price FROM t ORDER BY price"
    "SELECT * FROM t WHERE qty > 25"
)

q_start "$WORK/q" 100000000
q_sql -c "$TABLE" -c "\\copy t FROM '$WORK/rows.copy'"
SERVERS=(q_sql)
if [[ -n ${BEFORE_BIN:-} ]]; then
    start_baseline "$BEFORE_BIN"
    b_sql -c "$TABLE" -c "\\copy t FROM '$WORK/rows.copy'"
    SERVERS=(b_sql q_sql)
fi
start_postgres
p_sql() { psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pport" -U postgres -d kivdb "$@"; }
p_sql -c "SET timezone = 'UTC'" -c "$TABLE" -c "\\copy t FROM '$WORK/rows.copy'" -c "VACUUM ANALYZE t"
rm -f "$WORK/rows.copy"

# timed SQL_RUNNER QUERY: seconds of one run, its rows to /dev/null as psql prints them.
timed() {
    local t0
    t0=$(now)
    PGTZ=UTC "$1" -o /dev/null -c "$2"
    elapsed "$t0" "$(now)"
}
digest() { PGTZ=UTC "$1" -At -c "$2" | sort | md5sum | cut -c1-32; }

echo "rows: $ROWS; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
[[ ${#SERVERS[@]} -eq 2 ]] && printf '%-40s %10s' query "before s" || printf '%-40s' query
printf ' %10s %10s %7s %s\n' "qorkiv s" "pg s" "q/p" "same rows"
for sql in "${QUERIES[@]}"; do
    declare -A times=()
    for _ in $(seq "$RUNS"); do
        for run in "${SERVERS[@]}" p_sql; do times[$run]+=" $(timed "$run" "$sql")"; done
    done
    q=$(median ${times[q_sql]}) p=$(median ${times[p_sql]})
    same=no
    [[ $(digest q_sql "$sql") == "$(digest p_sql "$sql")" ]] && same=yes
    printf '%-40s' "$sql"
    [[ ${#SERVERS[@]} -eq 2 ]] && printf ' %10s' "$(median ${times[b_sql]})"
    printf ' %10s %10s %7s %s\n' "$q" "$p" "$(ratio "$q" "$p")" "$same"
    unset times
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
