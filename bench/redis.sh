#!/usr/bin/env bash
# redis-benchmark against QorkivDB's Redis door (Release build) and two throw-away redis-servers
# in the same run: one with `appendfsync always` (every acknowledged write on disk, as QorkivDB
# acknowledges them: the fair peer for SET) and one without persistence. Prints SET and GET
# requests per second on each and QorkivDB's ratio to each peer.
# Not a test: run it by hand (`bench/redis.sh [requests] [clients]`) after `make release`.
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/tests/e2e/lib.sh" "${SERVER_BIN:-$ROOT/build/release/server/qorkivdb-server}"
REQUESTS=${1:-100000}
CLIENTS=${2:-50}
[[ -x $SERVER_BIN ]] || { echo "no $SERVER_BIN: run 'make release' first" >&2; exit 1; }
for tool in redis-benchmark redis-server; do
    command -v "$tool" >/dev/null || { echo "$tool not installed" >&2; exit 1; }
done

# QorkivDB with the Redis door open beside PostgreSQL's; the door makes its table.
qport=$(free_port)
qredis=$(free_port)
write_config bench "$qport" 'admin_password = bench' '[doors]' "redis_ports = $qredis"
start_server bench
wait_for_line "$WORK/bench.out" "Listening on port $qredis"

# The peers on loopback with the same password, their files in the work directory (same disk).
start_redis() {  # start_redis NAME ARGS...: the port in REDIS_PORT
    local name=$1 port
    shift
    port=$(free_port)
    mkdir -p "$WORK/$name"
    redis-server --port "$port" --bind 127.0.0.1 --dir "$WORK/$name" --save "" \
        --requirepass bench "$@" >"$WORK/$name.out" 2>&1 &
    SERVER_PIDS+=($!)
    wait_for_line "$WORK/$name.out" "Ready to accept connections"
    REDIS_PORT=$port
}
start_redis always --appendonly yes --appendfsync always
always=$REDIS_PORT
start_redis memory --appendonly no
memory=$REDIS_PORT

run() {  # run PORT: "test,rps" lines
    redis-benchmark -p "$1" -a bench -t set,get -n "$REQUESTS" -c "$CLIENTS" --csv 2>/dev/null |
        awk -F, 'NR > 1 { gsub(/"/, ""); print $1 "," $2 }'
}
run "$qredis" >"$WORK/q.csv"
run "$always" >"$WORK/a.csv"
run "$memory" >"$WORK/m.csv"

printf '%-5s %14s %18s %16s %10s %10s\n' test "QorkivDB req/s" "Redis always req/s" \
    "Redis mem req/s" "÷always" "÷memory"
paste -d, "$WORK/q.csv" "$WORK/a.csv" "$WORK/m.csv" | while IFS=, read -r test q _ a _ m; do
    printf '%-5s %14.0f %18.0f %16.0f %10.3f %10.3f\n' "$test" "$q" "$a" "$m" \
        "$(echo "$q / $a" | bc -l)" "$(echo "$q / $m" | bc -l)"
done
