# Values far past one log record: a 1.5 MB literal, a 20 MB COPY row and a 100 MB bound
# parameter are stored, read back whole, and kept through kill -9 (replayed from the log) and
# through a checkpoint (loaded from it, then kill -9 again).
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
port=$(free_port)
settings=('admin_password = pw' '[performance]' 'checkpoint_wal_bytes = 0')
write_config big "$port" "${settings[@]}" 'checkpoint_interval = 100000'
start_server big
"$python" "$(dirname "$0")/large_values.py" "$port" write || fail "large values stored"
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true

start_server big
grep -q "No checkpoint found, [0-9]* WAL records replayed" "$WORK/big.out" || fail "replay report"
"$python" "$(dirname "$0")/large_values.py" "$port" check || fail "large values after kill -9"
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true

# Every logged statement now checkpoints: the next write puts the large values in a checkpoint.
write_config big "$port" "${settings[@]}" 'checkpoint_interval = 1'
start_server big
"$python" "$(dirname "$0")/large_values.py" "$port" touch || fail "write after restart"
retry_until "a checkpoint" test -f "$WORK/big-data/kivdb.checkpoint"
# The checkpoint is written in the background: it is done once the segments it covers are gone.
only_new_segments() { ! ls "$WORK/big-data/wal" | grep -q 'wal_00000001.log'; }
retry_until "the old segment removed" only_new_segments
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true

start_server big
grep -q "Checkpoint loaded" "$WORK/big.out" || fail "checkpoint report"
"$python" "$(dirname "$0")/large_values.py" "$port" check || fail "large values after checkpoint"
echo "ok"
