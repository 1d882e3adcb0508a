# The Redis door with redis-cli, redis-benchmark and a raw RESP client: AUTH and NOAUTH, INFO per
# port, one store for every connection on a fresh server that survives a restart, values kept
# exactly, what the door cannot carry out refused, pipelined requests acknowledged together, and
# the bounds on a client that has not logged in.
source "$(dirname "$0")/lib.sh"
command -v redis-cli >/dev/null || { echo "redis-tools not installed"; exit 77; }

port=$(free_port)
r1=$(free_port)
r2=$(free_port)
write_config rd "$port" 'admin_password = "s3cret"' '[doors]' "redis_ports = $r1, $r2"
start_server rd
wait_for_line "$WORK/rd.out" "\[REDIS\] Listening on port $r2 (Redis RESP wire protocol)"
wait_for_listeners rd "$r1"
# The door made its table on the fresh server.
[[ $(run_psql "$port" u s3cret disable -tAc "SELECT count(*) FROM _redis_kv") == 0 ]] ||
    fail "_redis_kv not created"
cli() { local p=$1; shift; redis-cli -p "$p" -a s3cret --no-auth-warning "$@"; }

[[ $(redis-cli -p "$r1" PING) == "NOAUTH Authentication required." ]] || fail "NOAUTH"
[[ $(cli "$r1" PING) == PONG ]] || fail "PING"
[[ $(cli "$r2" INFO) == *"redis_version:7.0.0-veltra"*"tcp_port:$r2"* ]] || fail "INFO on $r2"
[[ $(cli "$r1" INFO) == *"tcp_port:$r1"* ]] || fail "INFO on $r1"

# One store: SET over one connection and port, GET over another.
[[ $(cli "$r1" SET greeting "it's here") == OK ]] || fail "SET"
[[ $(cli "$r2" GET greeting) == "it's here" ]] || fail "GET on another connection"
[[ $(cli "$r1" GET missing) == "" ]] || fail "GET of a missing key"
cli "$r1" SET gone x >/dev/null
[[ $(cli "$r1" DEL gone) == 1 && $(cli "$r2" DEL gone) == 0 ]] || fail "DEL 1 then 0"
cli "$r1" SET crlf $'a\r\nb' >/dev/null
[[ $(cli "$r2" --raw GET crlf | od -An -c | tr -s ' ') == " a \r \n b \n" ]] || fail "CR LF value"
[[ $(cli "$r1" set k '$5') == OK && $(cli "$r1" GET k) == '$5' ]] || fail "value starting with \$"
[[ $(cli "$r1" FLUSHALL) == "ERR unknown command 'FLUSHALL'" ]] || fail "unknown command"

# What the store cannot carry out is refused and changes nothing: options of SET, other commands,
# values that are not text.
cli "$r1" SET opt before >/dev/null
for args in "SET opt after EX 2" "SET opt after NX" "SET opt after GET" "INCR opt"; do
    out=$(cli "$r1" $args)
    [[ $out == "ERR syntax error" || $out == "ERR unknown command 'INCR'" ]] || fail "$args: $out"
done
[[ $(cli "$r1" SET opt $'\xff\xfe') == "ERR value is not valid UTF-8" ]] || fail "non-UTF-8 value"
[[ $(cli "$r1" GET opt) == before ]] || fail "value changed by a refused SET"

# Pipelined: AUTH and the commands in one write, every one answered in order.
out=$(printf '*2\r\n$4\r\nAUTH\r\n$6\r\ns3cret\r\n*1\r\n$4\r\nPING\r\n*2\r\n$3\r\nGET\r\n$8\r\ngreeting\r\n*1\r\n$4\r\nQUIT\r\n' |
    python3 -c "
import socket,sys; s=socket.create_connection(('127.0.0.1',$r1)); s.sendall(sys.stdin.buffer.read())
data=b''
while True:
    chunk=s.recv(4096)
    if not chunk: break
    data+=chunk
sys.stdout.write(repr(data))")
[[ $out == "b\"+OK\\r\\n+PONG\\r\\n\$9\\r\\nit's here\\r\\n+OK\\r\\n\"" ]] || fail "pipeline: $out"
# A malformed or oversized request is answered with an error and the connection closed.
for request in '*1\r\n$99999999\r\n' '*1\r\n:5\r\n' '*x\r\n'; do
    out=$(printf "$request" | python3 -c "
import socket,sys; s=socket.create_connection(('127.0.0.1',$r1),timeout=15); s.sendall(sys.stdin.buffer.read())
data=b''
while True:
    chunk=s.recv(4096)
    if not chunk: break
    data+=chunk
sys.stdout.write(data.decode())")
    [[ $out == "-ERR Protocol error"*$'\r' ]] || fail "malformed $request: $out"
done
timeout 120 redis-benchmark -p "$r1" -a s3cret -t set,get -n 2000 -c 10 -q >"$WORK/bench.txt" 2>&1 ||
    fail "redis-benchmark: $(cat "$WORK/bench.txt")"
grep -q "GET: .* requests per second" "$WORK/bench.txt" || fail "benchmark: $(cat "$WORK/bench.txt")"

python3 "$(dirname "$0")/redis_raw.py" preauth "$r1" s3cret "$LAST_PID" || fail "bounds before AUTH"

# 10,000 SETs written at once are acknowledged together, and the server is killed the moment the
# last reply arrives: every acknowledged key is there after the restart. One fsync per command
# took 26 s; the bound only catches that coming back (bench/redis.sh measures the speed).
seconds=$(python3 "$(dirname "$0")/redis_raw.py" pipeline "$r1" s3cret) || fail "pipeline"
kill -KILL "$LAST_PID"
echo "10,000 pipelined SETs answered in $seconds s"
(($(echo "$seconds < 10" | bc))) || fail "pipeline of 10,000 SETs took $seconds s"
start_server rd
wait_for_listeners rd "$r1" "$r2"
[[ $(cli "$r2" GET greeting) == "it's here" ]] || fail "SET lost by a restart"
[[ $(run_psql "$port" u s3cret disable -tAc "SELECT count(*) FROM _redis_kv WHERE key LIKE 'pk%'") == 10000 ]] ||
    fail "acknowledged pipelined SETs lost by kill -9"
[[ $(cli "$r2" GET pk09999) == v9999 ]] || fail "last pipelined key"

# A wrong password: WRONGPASS, a failure at the gate, and the delayed source is refused. The
# right password follows on the same connection at once: a loaded machine could let the gate's
# one-second delay run out between two clients.
out=$(printf 'AUTH nope\nAUTH anyuser s3cret\n' | redis-cli -p "$r1" | grep -v '^$')
wrongpass="WRONGPASS invalid username-password pair or user is disabled."
[[ $out == "$wrongpass"$'\n'"ERR too many failed attempts; retry in 1 s" ]] ||
    fail "WRONGPASS, then the delayed source let in: $out"
wait_for_line "$WORK/rd.err" "\[SEC-6\] Auth failure #1 from 127.0.0.1"
echo ok
