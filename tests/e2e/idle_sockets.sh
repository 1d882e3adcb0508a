# Connections that never log in hold at most a quarter of max_connections and are closed after
# 10 seconds: 100 idle sockets do not lock psql out, and 40 clients connecting at once all log in.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config idle "$port" 'admin_password = pw' '[server]' 'max_connections = 100'
start_server idle

python3 "$(dirname "$0")/idle_sockets.py" "$port" env PGPASSWORD=pw PGCONNECT_TIMEOUT=10 psql -X -w \
    "host=127.0.0.1 port=$port user=admin dbname=kivdb sslmode=disable" -t -A -c "SELECT 1" \
    || fail "idle sockets"
grep -q "Start-up slots full" "$WORK/idle.err" || fail "no line for the pushed-out sockets"
echo "ok"
