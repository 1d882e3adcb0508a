# Settings, prepared-statement words, LISTEN/UNLISTEN/NOTIFY, SHOW, DISCARD and EXPLAIN answer at
# once while another session holds a write transaction open, in every concurrency engine.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
for engine in standard zepharine t1000; do
    port=$(free_port)
    write_config "$engine" "$port" 'admin_password = pw' '[performance]' \
        "concurrency_engine = $engine"
    start_server "$engine"
    out=$(cd "$(dirname "$0")" && "$python" session_statements.py "$port") ||
        fail "$engine: $out"
    echo "$engine: $out" | tr '\n' ' '
    echo
    kill -KILL "$LAST_PID"
    wait "$LAST_PID" 2>/dev/null || true
done
echo "ok"
