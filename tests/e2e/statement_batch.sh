# A script sent as one simple-query message answers and leaves the tables exactly as the same
# statements sent one by one, is noted and timed as one batch, and what it acknowledged
# survives kill -9.
source "$(dirname "$0")/lib.sh"
start_postgres

settings=('admin_password = pw' 'require_auth = off' '[performance]' 'zepharine_workers = 4')
batch_port=$(free_port)
write_config batch "$batch_port" "${settings[@]}" 'slow_query_threshold_ms = 1'
start_server batch
batch_pid=$LAST_PID
single_port=$(free_port)
write_config single "$single_port" "${settings[@]}"
start_server single

batch_py() { python3 "$(dirname "$0")/statement_batch.py" "$@"; }
batch_py roads "$batch_port" "$single_port" "$PG_PORT" || fail "the two roads"
grep -q "^\[SLOW-BATCH\] [0-9]*ms — 1000 stmts$" "$WORK/batch.err" || fail "no [SLOW-BATCH] line"
grep -q "^\[SLOW\] .*— INSERT INTO" "$WORK/batch.err" && fail "a statement of a batch logged [SLOW]"

# psql: the script as one message (-c) and statement by statement (-f) print the same.
batch_py script "$WORK/script.sql"
run_psql "$batch_port" admin pw disable -c "$(cat "$WORK/script.sql")" >"$WORK/one.txt" 2>/dev/null || true
run_psql "$single_port" admin pw disable -f "$WORK/script.sql" >"$WORK/each.txt" 2>/dev/null || true
grep -q " rows)$" "$WORK/one.txt" || fail "psql -c printed no rows"
cmp -s "$WORK/one.txt" "$WORK/each.txt" || fail "psql -c against -f: $(diff "$WORK/one.txt" "$WORK/each.txt" | head)"
batch_py dump "$single_port" "$WORK/dump"
batch_py same-dump "$batch_port" "$WORK/dump" || fail "tables after psql -c and -f"

# Everything the one message acknowledged survives kill -9.
kill -KILL "$batch_pid"
wait "$batch_pid" 2>/dev/null || true
start_server batch
batch_py same-dump "$batch_port" "$WORK/dump" || fail "tables after kill -9 and restart"
echo "ok"
