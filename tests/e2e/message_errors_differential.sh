# A query message of several statements runs as one implicit transaction and stops at its first
# error, as in PostgreSQL 15: the same messages through psql on both, in each concurrency engine
# whose sessions keep their transactions in the engine.
source "$(dirname "$0")/lib.sh"

start_postgres
for engine in ${ENGINES:-standard zepharine}; do
    port=$(free_port)
    write_config "$engine" "$port" 'admin_password = pw' '[performance]' \
        "concurrency_engine = $engine"
    start_server "$engine"
    python3 "$(dirname "$0")/message_errors_differential.py" "$port" "$PG_PORT" ||
        fail "$engine: results differ"
    kill -KILL "$LAST_PID"
    wait "$LAST_PID" 2>/dev/null || true
done
echo "ok"
