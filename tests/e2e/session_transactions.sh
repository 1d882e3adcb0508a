# Two real sessions: a transaction belongs to the session that opened it (other writers wait,
# never join it, and give up with 55P03 past the lock timeout), and what they were told is
# committed survives a restart.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
port=$(free_port)
write_config main "$port" 'admin_password = pw'
start_server main
timeout=$(sed -n 's/.*lock_timeout=\([0-9]*\)s.*/\1/p' "$WORK/main.out")
[[ -n $timeout ]] || fail "no lock timeout in the capacity plan"

"$python" "$(dirname "$0")/session_transactions.py" "$port" "$timeout" || fail "two sessions"

kill -TERM "$LAST_PID"
wait "$LAST_PID" || fail "exit status after SIGTERM"
start_server main
rows=$(run_psql "$port" admin pw disable -t -A -c "SELECT id FROM t ORDER BY id" | paste -sd,)
[[ $rows == "2,3,4,7,8,500" ]] || fail "rows after restart: $rows"
echo "ok"
