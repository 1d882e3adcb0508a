# max_connections refuses connections beyond the limit and serves again once one ends.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config limit "$port" 'admin_password = pw' '[server]' 'max_connections = 2'
start_server limit

# Two sessions held open by psql reading from pipes that stay open.
# One after the other: with max_connections 2, one connection at a time may be logging in.
mkfifo "$WORK/in1" "$WORK/in2"
run_psql "$port" a pw disable <"$WORK/in1" >/dev/null 2>&1 &
first=$!
exec 3>"$WORK/in1"
wait_for_line "$WORK/limit.err" "authentication successful for user: a"
run_psql "$port" b pw disable <"$WORK/in2" >/dev/null 2>&1 &
second=$!
exec 4>"$WORK/in2"
wait_for_line "$WORK/limit.err" "authentication successful for user: b"

refusal=$(run_psql "$port" c pw disable -c '\conninfo' 2>&1) && fail "third connection accepted"
[[ $refusal == *"sorry, too many clients already"* ]] || fail "refusal without 53300: $refusal"
grep -q "Connection refused: 2 active connections, limit 2" "$WORK/limit.err" || fail "no refusal line"

exec 3>&- 4>&-
wait "$first" "$second" || true
both_closed() { [[ $(grep -c "closed$" "$WORK/limit.err") -ge 2 ]]; }
retry_until "the two sessions were never closed" both_closed
run_psql "$port" d pw disable -c '\conninfo' >/dev/null || fail "not served after sessions ended"
echo "ok"
