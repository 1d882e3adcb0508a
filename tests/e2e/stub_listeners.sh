# The TNS, MongoDB and TDS stubs answer their fixed replies; every side door's listener runs on a
# thread named after its protocol and port; a door on a taken port ends only that door.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
tns=$(free_port)
mongo=$(free_port)
tds=$(free_port)
rest=$(free_port)
redis=$(free_port)
my=$(free_port)
# A taken port: the server keeps running without that listener.
python3 -c "import socket,time; s=socket.socket(); s.bind(('0.0.0.0',$tds)); s.listen(); print('held', flush=True); time.sleep(120)" >"$WORK/holder.out" &
SERVER_PIDS+=($!)
wait_for_line "$WORK/holder.out" held
tds2=$(free_port)
write_config st "$port" '[doors]' "tns_ports = $tns" "mongo_ports = $mongo" "tds_ports = $tds, $tds2" \
    "rest_port = $rest" "redis_ports = $redis" "mysql_port = $my"
start_server st
wait_for_line "$WORK/st.out" "\[TDS\] Listening on port $tds2 (SQL Server TDS wire protocol)"
wait_for_line "$WORK/st.err" "\[TDS\] Cannot bind port $tds: "
wait_for_listeners st "$tns" "$mongo" "$rest" "$redis" "$my"

python3 - "$tns" "$mongo" "$tds2" <<'PY' || fail "stub replies"
import socket, struct, sys
tns, mongo, tds = (int(p) for p in sys.argv[1:])

def ask(port, request, half_close=False):
    s = socket.create_connection(("127.0.0.1", port), timeout=15)
    s.sendall(request)
    if half_close:
        s.shutdown(socket.SHUT_WR)
    data = b""
    while True:
        chunk = s.recv(4096)
        if not chunk:
            return data
        data += chunk

reply = ask(tns, struct.pack(">H", 12) + b"\x00\x00\x01\x00\x00\x00" + b"abcd")
assert len(reply) == 44 and reply.endswith(b"VELTRA_KIVDB"), reply
# A header announcing more than is sent: the reply comes once the rest cannot be read.
reply = ask(tns, struct.pack(">H", 300) + b"\x00\x00\x01\x00\x00\x00", half_close=True)
assert len(reply) == 44, reply

body = b"\x00" * 20
reply = ask(mongo, struct.pack("<iiii", 16 + len(body), 7, 0, 2013) + body)
assert len(reply) == 104, reply
length, request_id, response_to, op = struct.unpack("<iiii", reply[:16])
assert (length, request_id, response_to, op) == (104, 8, 7, 1), (length, request_id, response_to)
assert ask(mongo, struct.pack("<iiii", 12, 1, 0, 2013), half_close=True) == b""

reply = ask(tds, bytes([0x10, 0x01, 0x00, 0x0C, 0, 0, 0, 0]) + b"wxyz")
assert len(reply) == 47 and reply[:4] == bytes([0x04, 0x01, 0x00, 0x2F]), reply
PY

threads=$(cat /proc/"$LAST_PID"/task/*/comm)
for name in "tns-$tns" "mongo-$mongo" "tds-$tds2" "rest-$rest" "redis-$redis" mysql-wire; do
    grep -qx -- "$name" <<<"$threads" || fail "no thread $name: $threads"
done
echo ok
