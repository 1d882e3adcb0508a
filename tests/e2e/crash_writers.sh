# Eight writer sessions, the server stopped at random moments: kill -9 eighteen times (with the
# default, with low checkpoint intervals and under T1000), then SIGTERM. Every acknowledged id and
# transaction is back whole, no rolled-back one is, and an unacknowledged transaction is back
# whole or not at all.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
writers() {
    local name=$1 cycles=$2 stop=$3
    shift 3
    port=$(free_port)
    write_config "$name" "$port" 'admin_password = pw' "$@"
    "$python" "$(dirname "$0")/crash_writers.py" "$SERVER_BIN" "$WORK/$name.conf" "$WORK/$name.out" \
        "$cycles" "$stop" || fail "crash cycles $name"
}
writers kill9 6 KILL
writers kill9_checkpoints 5 KILL '[performance]' 'checkpoint_interval = 50' 'checkpoint_wal_bytes = 0'
# Checkpoints taken by log bytes and written by the checkpoint thread during the writes.
writers kill9_checkpoint_bytes 4 KILL '[performance]' 'checkpoint_wal_bytes = 20000'
writers sigterm 2 TERM
# Each connection on its own T1000 kernel: transactions merge at COMMIT.
writers kill9_t1000 3 KILL '[performance]' 'concurrency_engine = t1000'
echo "ok"
