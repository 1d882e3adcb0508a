#!/usr/bin/env bash
# Thirty-two clients of point reads, inserts, upserts, transfers and DDL for 20 seconds, under
# the standard and the zepharine engine: the server completes operations every second, none
# fails on the engine lock or with a deadlock, the balances keep their sum and no table of a
# DDL client is left behind.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
for engine in standard zepharine; do
    port=$(free_port)
    write_config "$engine" "$port" 'admin_password = pw' '[performance]' \
        "concurrency_engine = $engine"
    start_server "$engine"
    "$python" "$(dirname "$0")/mixed_load_progress.py" "$port" "${MIXED_LOAD_SECONDS:-20}" ||
        fail "$engine"
    kill -TERM "$LAST_PID"
    wait "$LAST_PID" 2>/dev/null || true
done
echo "ok"
