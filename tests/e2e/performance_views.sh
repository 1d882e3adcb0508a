# The V$ views show the running server: one V$SESSION row per open connection of every door,
# the statement history in V$SQL with secrets redacted, counters that count, the machine's size
# and the start time.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
port=$(free_port)
write_config main "$port" 'admin_password = pw'
started=$(date +%s)
start_server main

"$python" "$(dirname "$0")/performance_views.py" "$port" "$started" "$(nproc)" ||
    fail "performance views"
if grep -rla 'Sekr1t' "$WORK/main-data" "$WORK/main.out" "$WORK/main.err"; then
    fail "the password reached the server's output or data"
fi
echo "ok"
