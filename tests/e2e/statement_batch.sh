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

python3 "$(dirname "$0")/statement_batch.py" roads "$batch_port" "$single_port" "$PG_PORT" \
    "$WORK/dump" || fail "the two roads"
grep -q "^\[SLOW-BATCH\] [0-9]*ms — 1000 stmts$" "$WORK/batch.err" || fail "no [SLOW-BATCH] line"
grep -q "^\[SLOW\] .*— INSERT INTO" "$WORK/batch.err" && fail "a statement of a batch logged [SLOW]"

kill -KILL "$batch_pid"
wait "$batch_pid" 2>/dev/null || true
start_server batch
python3 "$(dirname "$0")/statement_batch.py" dump "$batch_port" "$WORK/dump" || fail "after restart"
echo "ok"
