# Writes through views, view dependencies and refused declarations answered as PostgreSQL 15
# answers them; the dependencies hold after a checkpoint and after kill -9 and a restart.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config viewdeps "$port" 'admin_password = secret' 'require_auth = off' '[performance]' \
    'checkpoint_interval = 3' 'checkpoint_wal_bytes = 0'
start_server viewdeps
start_postgres

script="$(dirname "$0")/view_dependencies_differential.py"
python3 "$script" "$port" "$PG_PORT" before || fail "answers differ"
retry_until "a checkpoint" test -f "$WORK/viewdeps-data/kivdb.checkpoint"
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server viewdeps
python3 "$script" "$port" "$PG_PORT" after || fail "answers differ after a restart"
# Replay rebuilt the same state: a second restart answers as the first did.
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server viewdeps
q() { run_psql "$port" admin secret disable -qAt -c "$1"; }
[[ $(q "SELECT count(*) FROM pg_views WHERE viewname LIKE 'd%'") == 0 ]] || fail "views after replay"
[[ $(q "SELECT count(*) FROM pg_class WHERE relname = 'd'") == 0 ]] || fail "table after replay"
echo "ok"
