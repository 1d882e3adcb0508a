# Every door serves the one engine: a row written through MySQL is read through PostgreSQL,
# Redis and REST, and a Redis SET is read through MySQL. Each door also closes connections
# beyond max_connections.
source "$(dirname "$0")/lib.sh"
for tool in mariadb redis-cli curl; do
    command -v "$tool" >/dev/null || { echo "$tool not installed"; exit 77; }
done

port=$(free_port)
my=$(free_port)
rd=$(free_port)
rest=$(free_port)
write_config one "$port" 'admin_password = "s3cret"' '[server]' 'max_connections = 4' '[doors]' \
    "mysql_port = $my" "redis_ports = $rd" "rest_port = $rest"
start_server one
wait_for_listeners one "$my" "$rd" "$rest"
maria() { mariadb -h 127.0.0.1 -P "$my" -u app -ps3cret --batch --skip-column-names "$@"; }
cli() { redis-cli -p "$rd" -a s3cret --no-auth-warning "$@"; }

maria -e "INSERT INTO _redis_kv VALUES ('from-mysql', 'O\'Brien \\\\ co')" ||
    fail "mysql write"
[[ $(run_psql "$port" u s3cret disable -tAc "SELECT value FROM _redis_kv WHERE key = 'from-mysql'") == "O'Brien \\ co" ]] ||
    fail "psql read"
[[ $(cli GET from-mysql) == "O'Brien \\ co" ]] || fail "redis read"
out=$(curl -s -H 'X-Api-Key: s3cret' -d "SELECT value FROM _redis_kv WHERE key = 'from-mysql'" "http://127.0.0.1:$rest/sql")
[[ $out == *'"rows":[["O'"'"'Brien \\ co"]]}' ]] || fail "rest read: $out"

[[ $(cli SET from-redis 'a "b"') == OK ]] || fail "redis write"
[[ $(maria -e "SELECT value FROM _redis_kv WHERE key = 'from-redis'") == 'a "b"' ]] || fail "mysql read"

# Connections beyond max_connections on a door are closed at once; the ones inside go on.
python3 - "$rd" "$my" <<'PY' || fail "connection limit"
import socket, sys
for port in (int(p) for p in sys.argv[1:]):
    held = [socket.create_connection(("127.0.0.1", port), timeout=10) for _ in range(4)]
    extra = socket.create_connection(("127.0.0.1", port), timeout=10)
    try:
        assert extra.recv(100) == b"", "fifth connection served"
    except ConnectionResetError:
        pass
    for s in held:
        s.close()
PY
# The held connections' slots come free as the server sees them close, a moment after.
pong() { [[ $(cli PING 2>/dev/null) == PONG ]]; }
retry_until "door unusable after the limit" pong
echo ok
