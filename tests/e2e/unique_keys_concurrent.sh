# Two sessions writing the same key at once leave one row, for every kind of unique key (primary
# key, unique column and column list, unique index, partial, over expressions, mixed) on every
# concurrency engine: the standard and zepharine engines make the second writer wait and refuse
# it (23505); T1000 refuses the later COMMIT (40001).
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
for engine in standard zepharine t1000; do
    port=$(free_port)
    write_config "$engine" "$port" 'admin_password = pw' '[performance]' \
        "concurrency_engine = $engine"
    start_server "$engine"
    "$python" "$(dirname "$0")/unique_keys_concurrent.py" "$port" "$engine" ||
        fail "$engine: concurrent duplicate keys"
    kill -TERM "$LAST_PID"
    wait "$LAST_PID" 2>/dev/null || true
done
echo "ok"
