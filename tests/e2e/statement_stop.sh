# Stopping a running statement (CancelRequest from psycopg2 and from psql's Ctrl-C),
# statement_timeout and lock_timeout (SET, start-up options, PGOPTIONS), and ending a session
# (pg_terminate_backend, ALTER SYSTEM KILL SESSION, the console's End button), in the default
# (zepharine) engine; the long statements' stops in the standard and T1000 engines too.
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

# A session ended during COPY FROM STDIN (its client feeding it slowly) hears why before its
# connection closes, in clear and through TLS, ended by pg_terminate_backend or by the console's
# End; no row is kept.
PGPASSWORD=pw psql -X -w -q "$conn" -c "CREATE TABLE copied (id int)" || fail "copied"
studio=$(grep -o 'Listening on http://localhost:[0-9]*' "$WORK/stop.out" | grep -o '[0-9]*$')
for ender in pg_terminate_backend console pg_terminate_backend/require console/require; do
    copy_conn=$conn
    [[ $ender == */require ]] && copy_conn=${conn/sslmode=disable/sslmode=require}
    target=$(($(PGPASSWORD=pw psql -X -w -t -A "$conn" -c 'SELECT pg_backend_pid()') + 1))
    (printf '1\n2\n'; sleep 3; printf '3\n') |
        PGPASSWORD=pw psql -X -w "$copy_conn" -c "COPY copied FROM STDIN" >"$WORK/copy.out" 2>&1 &
    copy_pid=$!
    sleep 1
    if [[ $ender == console* ]]; then
        curl -sf -H 'X-Admin-Key: pw' -H 'Content-Type: application/json' \
            -d "{\"sid\":\"$target\"}" \
            "http://127.0.0.1:$studio/api/sessions/kill" >/dev/null || fail "the console's End"
    else
        PGPASSWORD=pw psql -X -w -q "$conn" -c "SELECT pg_terminate_backend($target)" >/dev/null ||
            fail "pg_terminate_backend($target)"
    fi
    wait "$copy_pid" || true
    grep -q "FATAL:  terminating connection due to administrator command" "$WORK/copy.out" ||
        fail "the COPY ended by $ender heard: $(cat "$WORK/copy.out")"
    grep -q "SSL error" "$WORK/copy.out" && fail "the COPY ended by $ender: $(cat "$WORK/copy.out")"
done
got=$(PGPASSWORD=pw psql -X -w -t -A "$conn" -c "SELECT count(*) FROM copied")
[[ $got == 0 ]] || fail "the ended COPYs kept $got rows"

# PGOPTIONS reaches the session as its start-up options.
got=$(PGOPTIONS='-c lock_timeout=3s -c statement_timeout=500ms' PGPASSWORD=pw psql -X -w -t -A \
    "host=127.0.0.1 port=$port user=admin dbname=kivdb sslmode=disable" \
    -c "SELECT current_setting('lock_timeout') || ' ' || current_setting('statement_timeout')")
[[ $got == "3s 500ms" ]] || fail "PGOPTIONS gave '$got'"
got=$(PGOPTIONS='-c statement_timeout=soon' PGPASSWORD=pw psql -X -w \
    "host=127.0.0.1 port=$port user=admin dbname=kivdb sslmode=disable" -c "SELECT 1" 2>&1) || true
[[ $got == *'invalid value for parameter "statement_timeout": "soon"'* ]] || fail "bad PGOPTIONS gave '$got'"
# The long statements stop alike under the other concurrency engines.
for engine in standard t1000; do
    engine_port=$(free_port)
    write_config "$engine" "$engine_port" 'admin_password = pw' '[performance]' \
        "concurrency_engine = $engine"
    start_server "$engine"
    "$py" "$(dirname "$0")/statement_stop.py" "$engine_port" pw long || fail "statement stop, $engine"
done
echo "ok: psql's cancel in $took_ms ms"
