# The KIVPUMP UDP channel: statements and bundles as datagrams, SACKs on the PostgreSQL
# connection, and every acknowledged row still there after kill -9 and a restart.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
# Below the ephemeral range, like the TCP ports: a port the kernel picked could be handed to
# another process's outgoing datagrams before the server binds it.
udp_port=$(free_port --udp)
write_config pump "$port" 'admin_password = secret' 'require_auth = off' '[kivpump]' \
    "udp_port = $udp_port" 'transport = hybrid' 'bundles_enabled = true'
start_server pump
grep -q "^\[KIVPUMP\] UDP channel active on port $udp_port$" "$WORK/pump.out" || fail "channel line"
grep -q '^\[KIVPUMP\] Transport: Hybrid$' "$WORK/pump.out" || fail "transport line"
wait_for_line "$WORK/pump.err" "\[KIVPUMP-UDP\] Listening on UDP port $udp_port"

python3 "$(dirname "$0")/kivpump.py" "$port" "$udp_port" || fail "channel session"
wait_for_line "$WORK/pump.err" "\[KIVPUMP\] WARNING: dropped a datagram for session [0-9]* from 127.0.0.2"

kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server pump
rows=$(run_psql "$port" u x disable -At -c "SELECT id || ':' || COALESCE(name, 'null') FROM pump ORDER BY id" | tr '\n' ' ')
[[ $rows == "1:a 2:b 3:O'Brien 4:null 6: 7:g 8:h " ]] || fail "rows after restart: $rows"

# Without a UDP port there is no channel: the statement is not one.
port2=$(free_port)
write_config off "$port2" 'admin_password = secret' 'require_auth = off'
start_server off
grep -q '^\[KIVPUMP\] Transport: Tcp$' "$WORK/off.out" || fail "transport line without channel"
grep -q 'UDP channel active' "$WORK/off.out" && fail "channel started without a port"
out=$(run_psql "$port2" u x disable -At -c "KIVPUMP SESSION START" 2>&1) && fail "START without a channel: $out"
echo "ok"
