# Readers never wait for a writer: while one session holds a transaction open with changes (rows
# or schema), other sessions' reads of every kind answer at once with the committed state, a
# writer waits, and the changes show all at once after COMMIT (never after ROLLBACK);
# idle_in_transaction_session_timeout ends a session idle inside its transaction.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
port=$(free_port)
write_config main "$port" 'admin_password = pw'
start_server main
"$python" "$(dirname "$0")/readers_during_writes.py" "$port" || fail "readers beside a writer"

# The setting from the configuration file is each session's default.
kill -TERM "$LAST_PID"
wait "$LAST_PID" || fail "exit status after SIGTERM"
write_config main "$port" 'admin_password = pw' '[server]' \
    'idle_in_transaction_session_timeout = 300'
start_server main
shown=$(run_psql "$port" admin pw disable -t -A -c "SHOW idle_in_transaction_session_timeout")
[[ $shown == "300ms" ]] || fail "configured timeout shown as: $shown"
idle=$(printf 'BEGIN;\nINSERT INTO t VALUES (901, $$y$$, 1);\n\\! sleep 1\nSELECT 1;\n' |
    run_psql "$port" admin pw disable -v ON_ERROR_STOP=1 2>&1 || true)
[[ $idle == *"terminating connection due to idle-in-transaction timeout"* ]] ||
    fail "configured timeout did not end the idle session: $idle"
rows=$(run_psql "$port" admin pw disable -t -A -c "SELECT count(*) FROM t WHERE id = 901")
[[ $rows == 0 ]] || fail "the ended session's row stayed: $rows"
echo "ok"
