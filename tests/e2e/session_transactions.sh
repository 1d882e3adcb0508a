# Real sessions: a transaction belongs to the session that opened it and holds back only the
# writers of its rows (others give up with 55P03 past the lock timeout, a cycle of waits ends
# one transaction with 40P01), and what the sessions were told is committed survives a restart.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
port=$(free_port)
write_config main "$port" 'admin_password = pw'
start_server main
timeout=$(sed -n 's/.*lock_timeout=\([0-9]*\)s.*/\1/p' "$WORK/main.out")
[[ -n $timeout ]] || fail "no lock timeout in the capacity plan"

out=$("$python" "$(dirname "$0")/session_transactions.py" "$port" "$timeout") ||
    fail "sessions: $out"
live=$(sed -n 's/^STATE //p' <<<"$out")
[[ -n $live ]] || fail "no state printed"

query="SELECT string_agg(id || ':' || v, ',' ORDER BY id) FROM t"
kill -TERM "$LAST_PID"
wait "$LAST_PID" || fail "exit status after SIGTERM"
start_server main
rows=$(run_psql "$port" admin pw disable -t -A -c "$query")
[[ $rows == "$live" ]] || fail "rows after SIGTERM and restart: $rows, live: $live"
kill -9 "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server main
rows=$(run_psql "$port" admin pw disable -t -A -c "$query")
[[ $rows == "$live" ]] || fail "rows after kill -9 and restart: $rows, live: $live"
echo "ok"
