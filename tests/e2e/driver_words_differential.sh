# Statements drivers and tools send answer as PostgreSQL 15 answers them: SQLSTATEs, command
# tags and warnings, in the concurrency engines whose sessions keep their transactions in the
# engine (a T1000 kernel does not refuse a read-only transaction's writes).
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
start_postgres
for engine in ${ENGINES:-standard zepharine}; do
    port=$(free_port)
    write_config "$engine" "$port" 'admin_password = pw' '[performance]' \
        "concurrency_engine = $engine"
    start_server "$engine"
    "$python" "$(dirname "$0")/driver_words_differential.py" "$port" "$PG_PORT" ||
        fail "$engine: answers differ"
    kill -KILL "$LAST_PID"
    wait "$LAST_PID" 2>/dev/null || true
done
echo "ok"
