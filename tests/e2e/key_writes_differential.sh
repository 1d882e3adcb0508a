# Refused and rolled-back writes leave every key as it was: the reported key cases and a seeded
# run of random statements (transactions, savepoints, refusals, foreign keys of every action)
# answer as PostgreSQL 15 does and leave its rows, every key finds every row; after SIGTERM and
# a restart the log replays without a failed statement to exactly the live rows.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
port=$(free_port)
write_config kw "$port" 'admin_password = pw'
start_server kw
start_postgres

script=$(dirname "$0")/key_writes_differential.py
"$python" "$script" "$port" "$PG_PORT" 87 3000 "$WORK/live.json" || fail "answers differ"

kill -TERM "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server kw
"$python" "$script" "$port" --check "$WORK/live.json" || fail "restart differs"
if grep -q "replayed statement failed" "$WORK"/kw.out "$WORK"/kw.err; then
    fail "a replayed statement failed"
fi
echo "ok"
