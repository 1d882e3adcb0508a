# Passwords written in every quoting form never reach the server's output, its [SLOW] lines,
# the session history or the data directory (log and checkpoint), whether the statement succeeds
# or fails.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config redact "$port" 'admin_password = secret' 'require_auth = off' \
    '[performance]' 'slow_query_threshold_ms = 0'
start_server redact

statements=(
    "CREATE USER fay1 WITH PASSWORD 'Sekrit1a'"
    "CREATE USER fay2 WITH PASSWORD /* c */ 'Sekrit2b'"
    "CREATE USER fay3 WITH PASSWORD \$\$Sekrit3c\$\$"
    "CREATE USER fay4 WITH PASSWORD \$t\$Sekrit4d\$t\$"
    "CREATE USER fay5 WITH PASSWORD E'Sekrit5e'"
    "CREATE USER fay6 IDENTIFIED BY Sekrit6f"
    "ALTER USER fay1 PASSWORD Sekrit7g"
    "ALTER ROLE fay1 WITH PASSWORD = 'Sekrit8h'"
    "SET password = 'Sekrit9i'"
    "SET my.api_key TO Sekrit10j"
    "CREATE USER fay11 WITH PASSWORD 'Sekrit11k"
    "CREATE USER fay12 WITH PASSWORD 'Sekrit12l' BOGUS WORDS"
)
for sql in "${statements[@]}"; do
    run_psql "$port" u x disable -c "$sql" >>"$WORK/client.out" 2>&1 || true
done
run_psql "$port" u x disable -At -c "SELECT * FROM kiv_ash_history" >"$WORK/history.out" 2>&1 ||
    fail "history query: $(cat "$WORK/history.out")"
grep -q '\[SLOW\]' "$WORK/redact.err" "$WORK/redact.out" || fail "no [SLOW] lines to check"

for file in "$WORK/redact.out" "$WORK/redact.err" "$WORK/history.out" "$WORK/client.out"; do
    if grep -n 'Sekrit' "$file"; then fail "a password reached $(basename "$file")"; fi
done
if grep -rla 'Sekrit' "$WORK/redact-data"; then fail "a password reached the data directory"; fi
echo "ok"
