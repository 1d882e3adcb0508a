# Quoted names of schemas, procedures, functions, users and roles keep every character (a
# blank, a doubled quote, upper case, a dot, non-ASCII letters) as PostgreSQL 15 keeps them,
# the statements that name them later find them, and they come back the same from the log
# (kill -9) and from a checkpoint.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
port=$(free_port)
write_config qn "$port" 'admin_password = pw'
start_server qn
start_postgres
"$python" "$(dirname "$0")/quoted_object_names.py" create "$port" "$PG_PORT" ||
    fail "answers differ from PostgreSQL's"

kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server qn
"$python" "$(dirname "$0")/quoted_object_names.py" reread "$port" || fail "names after replay"

# Every logged statement now checkpoints: the next write puts the catalogs in a checkpoint.
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
write_config qn "$port" 'admin_password = pw' '[performance]' 'checkpoint_interval = 1'
start_server qn
run_psql "$port" admin pw disable -c 'INSERT INTO calls VALUES (0)' >/dev/null || fail "a write"
retry_until "a checkpoint" test -f "$WORK/qn-data/kivdb.checkpoint"
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server qn
grep -q "Checkpoint loaded" "$WORK/qn.out" || fail "checkpoint report"
"$python" "$(dirname "$0")/quoted_object_names.py" reread "$port" || fail "names after checkpoint"
echo "ok"
