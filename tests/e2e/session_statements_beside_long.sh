# Settings, SHOW, DISCARD, PREPARE and DEALLOCATE answer while another session's PL loop or
# large UPDATE still runs, and point writers answer while another session's transaction that
# wrote runs a long read, in every concurrency engine.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
for engine in standard zepharine t1000; do
    port=$(free_port)
    write_config "$engine" "$port" 'admin_password = pw' '[performance]' \
        "concurrency_engine = $engine"
    start_server "$engine"
    out=$(cd "$(dirname "$0")" && "$python" session_statements_beside_long.py "$port" 2>&1) ||
        fail "$engine: $out"
    echo "$engine: $out"
    kill -KILL "$LAST_PID"
    wait "$LAST_PID" 2>/dev/null || true
done
echo "ok"
