#!/usr/bin/env bash
# redis-benchmark against QorkivDB's Redis door (Release build) and a throw-away redis-server
# side by side: SET and GET requests per second on each and the ratio QorkivDB/Redis.
# Not a test: run it by hand (`bench/redis.sh [requests]`) after `make release`.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
SERVER_BIN=${SERVER_BIN:-$ROOT/build/release/server/qorkivdb-server}
export VELTRA_NO_UPDATE_CHECK=1  # a benchmark never asks the network for updates
REQUESTS=${1:-100000}
[[ -x $SERVER_BIN ]] || { echo "no $SERVER_BIN: run 'make release' first" >&2; exit 1; }
for tool in redis-benchmark redis-server psql; do
    command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done

WORK=$(mktemp -d)
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
wait_for() {  # wait_for FILE PATTERN
    for _ in $(seq 1 600); do grep -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
    echo "no '$2' in $1" >&2
    exit 1
}

# QorkivDB with only the Redis door open beside PostgreSQL's.
qport=$(free_port)
qredis=$(free_port)
cat >"$WORK/qorkivdb.conf" <<CONF
[server]
port = $qport
studio_port = $(free_port)
data_dir = "$WORK/qdata"
[security]
admin_password = bench
tls_dir = "$WORK/qtls"
[doors]
rest_port = 0
mysql_port = 0
redis_ports = $qredis
tns_ports =
mongo_ports =
tds_ports =
CONF
"$SERVER_BIN" --config "$WORK/qorkivdb.conf" >"$WORK/qorkivdb.out" 2>"$WORK/qorkivdb.err" &
PIDS+=($!)
wait_for "$WORK/qorkivdb.out" "Listening on port $qredis"
PGPASSWORD=bench psql -X -q -h 127.0.0.1 -p "$qport" -U bench -d kivdb \
    -c "CREATE TABLE _redis_kv (key TEXT PRIMARY KEY, value TEXT)"

# The peer: an in-memory redis-server on loopback with the same password.
rport=$(free_port)
redis-server --port "$rport" --bind 127.0.0.1 --save "" --appendonly no --requirepass bench \
    >"$WORK/redis.out" 2>&1 &
PIDS+=($!)
wait_for "$WORK/redis.out" "Ready to accept connections"

run() {  # run PORT: "test,rps" lines
    redis-benchmark -p "$1" -a bench -t set,get -n "$REQUESTS" -c 50 --csv 2>/dev/null |
        awk -F, 'NR > 1 { gsub(/"/, ""); print $1 "," $2 }'
}
run "$qredis" >"$WORK/q.csv"
run "$rport" >"$WORK/r.csv"

printf '%-5s %16s %16s %8s\n' test "QorkivDB req/s" "Redis req/s" ratio
paste -d, "$WORK/q.csv" "$WORK/r.csv" | while IFS=, read -r test q _ r; do
    printf '%-5s %16.0f %16.0f %8.3f\n' "$test" "$q" "$r" "$(echo "$q / $r" | bc -l)"
done
