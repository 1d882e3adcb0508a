#!/usr/bin/env bash
# A statement cut while it waits for a row inside an explicit transaction (lock_timeout,
# statement_timeout, a CancelRequest, the engine's own lock limit) aborts the transaction as in
# PostgreSQL 15: ReadyForQuery says E, the next statement fails 25P02, nothing of it is kept.
# Through the simple and the extended protocol and psycopg2, under each concurrency engine.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
start_postgres
for engine in standard zepharine t1000; do
    port=$(free_port)
    write_config "$engine" "$port" 'admin_password = pw' 'require_auth = off' '[performance]' \
        "concurrency_engine = $engine"
    start_server "$engine"
    # The engine's own limit takes its full time: one engine waits it out.
    limit=()
    [[ $engine == standard ]] && limit=(limit)
    "$python" "$(dirname "$0")/cut_lock_wait.py" "$port" "$PG_PORT" "$engine" "${limit[@]}" ||
        fail "$engine"
    kill -TERM "$LAST_PID"
    wait "$LAST_PID" 2>/dev/null || true
done
echo "ok"
