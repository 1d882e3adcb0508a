# GROUP BY ROLLUP, CUBE and GROUPING SETS: one fixture with NULLs in the grouped columns loaded
# into QorkivDB and PostgreSQL 15, the same queries on both (with GROUPING(), HAVING, ORDER BY
# and LIMIT), compared row by row.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config grouping "$port" 'admin_password = secret' 'require_auth = off'
start_server grouping
start_postgres

python3 "$(dirname "$0")/grouping_sets_differential.py" "$port" "$PG_PORT" || fail "results differ"
echo "ok"
