# Stopping a running statement (CancelRequest from psycopg2 and from psql's Ctrl-C),
# statement_timeout and lock_timeout (SET, start-up options, PGOPTIONS), and ending a session
# (pg_terminate_backend, ALTER SYSTEM KILL SESSION, the console's End button).
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config stop "$port" 'admin_password = pw'
start_server stop
py=$(psycopg2_python)

"$py" "$(dirname "$0")/statement_stop.py" "$port" pw || fail "statement stop"

# psql sends a CancelRequest on SIGINT: the statement ends with PostgreSQL's text.
PGPASSWORD=pw psql -X -w "host=127.0.0.1 port=$port user=admin dbname=kivdb sslmode=disable" \
    -c 'DO $$ DECLARE x bigint := 0; BEGIN FOR i IN 1..400000000 LOOP x := x + 1; END LOOP; END $$' \
    >"$WORK/psql.out" 2>&1 &
psql_pid=$!
sleep 1
kill -INT "$psql_pid"
started=$(date +%s%N)
wait "$psql_pid" || true
took_ms=$((($(date +%s%N) - started) / 1000000))
grep -q "canceling statement due to user request" "$WORK/psql.out" || fail "psql's cancel: $(cat "$WORK/psql.out")"
((took_ms < 1000)) || fail "psql's cancel took $took_ms ms"

# ALTER SYSTEM KILL SESSION ends a session running a statement that holds the engine: its
# client hears PostgreSQL's FATAL. Ids are never reused: the next session's is one more.
conn="host=127.0.0.1 port=$port user=admin dbname=kivdb sslmode=disable"
target=$(($(PGPASSWORD=pw psql -X -w -t -A "$conn" -c 'SELECT pg_backend_pid()') + 1))
PGPASSWORD=pw psql -X -w "$conn" \
    -c 'DO $$ DECLARE x bigint := 0; BEGIN FOR i IN 1..400000000 LOOP x := x + 1; END LOOP; END $$' \
    >"$WORK/killed.out" 2>&1 &
killed_pid=$!
sleep 1
PGPASSWORD=pw psql -X -w -t -A "$conn" -c "ALTER SYSTEM KILL SESSION '$target'" >/dev/null ||
    fail "KILL SESSION $target"
wait "$killed_pid" || true
grep -q "FATAL:  terminating connection due to administrator command" "$WORK/killed.out" ||
    fail "the killed psql heard: $(cat "$WORK/killed.out")"

# PGOPTIONS reaches the session as its start-up options.
got=$(PGOPTIONS='-c lock_timeout=3s -c statement_timeout=500ms' PGPASSWORD=pw psql -X -w -t -A \
    "host=127.0.0.1 port=$port user=admin dbname=kivdb sslmode=disable" \
    -c "SELECT current_setting('lock_timeout') || ' ' || current_setting('statement_timeout')")
[[ $got == "3s 500ms" ]] || fail "PGOPTIONS gave '$got'"
got=$(PGOPTIONS='-c statement_timeout=soon' PGPASSWORD=pw psql -X -w \
    "host=127.0.0.1 port=$port user=admin dbname=kivdb sslmode=disable" -c "SELECT 1" 2>&1) || true
[[ $got == *'invalid value for parameter "statement_timeout": "soon"'* ]] || fail "bad PGOPTIONS gave '$got'"
echo "ok: psql's cancel in $took_ms ms"
