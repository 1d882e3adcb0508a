#!/usr/bin/env bash
# redis-benchmark against QorkivDB's Redis door (Release build) and a throw-away redis-server
# side by side: SET and GET requests per second on each and the ratio QorkivDB/Redis.
# Not a test: run it by hand (`bench/redis.sh [requests]`) after `make release`.
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/tests/e2e/lib.sh" "${SERVER_BIN:-$ROOT/build/release/server/qorkivdb-server}"
REQUESTS=${1:-100000}
[[ -x $SERVER_BIN ]] || { echo "no $SERVER_BIN: run 'make release' first" >&2; exit 1; }
for tool in redis-benchmark redis-server; do
    command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done

# QorkivDB with only the Redis door open beside PostgreSQL's.
qport=$(free_port)
qredis=$(free_port)
write_config bench "$qport" 'admin_password = bench' '[doors]' "redis_ports = $qredis"
start_server bench
wait_for_line "$WORK/bench.out" "Listening on port $qredis"
run_psql "$qport" bench bench disable -q -c "CREATE TABLE _redis_kv (key TEXT PRIMARY KEY, value TEXT)"

# The peer: an in-memory redis-server on loopback with the same password.
rport=$(free_port)
redis-server --port "$rport" --bind 127.0.0.1 --save "" --appendonly no --requirepass bench \
    >"$WORK/redis.out" 2>&1 &
SERVER_PIDS+=($!)
wait_for_line "$WORK/redis.out" "Ready to accept connections"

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
