# A query message of several statements runs as one implicit transaction and stops at its first
# error, as in PostgreSQL 15: the same messages through psql on both, in each concurrency engine
# whose sessions keep their transactions in the engine; and a message whose COMMIT fails to reach
# the log leaves nothing behind.
source "$(dirname "$0")/lib.sh"

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
start_postgres
for engine in ${ENGINES:-standard zepharine}; do
    port=$(free_port)
    write_config "$engine" "$port" 'admin_password = pw' '[performance]' \
        "concurrency_engine = $engine"
    start_server "$engine"
    "$python" "$(dirname "$0")/message_errors_differential.py" "$port" "$PG_PORT" ||
        fail "$engine: results differ"
    kill -KILL "$LAST_PID"
    wait "$LAST_PID" 2>/dev/null || true
done
# The message's own COMMIT is a log write like any: when it fails, the client hears it and none
# of the message stays, live or after kill -9.
port=$(free_port)
write_config failing "$port" 'admin_password = pw'
QORKIV_FAIL_LOG_WRITE=5 start_server failing
sql() { run_psql "$port" admin pw disable -q -t -A -v ON_ERROR_STOP=1 "$@"; }
sql -c "CREATE TABLE t (id INT PRIMARY KEY, v TEXT)" -c "INSERT INTO t VALUES (0, '')"
failed=
for id in $(seq 1 8); do
    if ! out=$(sql -c "INSERT INTO t VALUES ($id, 'r$id'); UPDATE t SET v = v || '+' WHERE id = 0" 2>&1); then
        [[ -z $failed ]] || fail "a second message failed: $out"
        failed=$id
        grep -q "WAL write failed" <<<"$out" || fail "message $id: $out"
    fi
done
[[ -n $failed ]] || fail "no log write failed"
stored() {
    [[ $(sql -c "SELECT count(*) FROM t") == 8 ]] || fail "$1: $(sql -c "SELECT count(*) FROM t") rows"
    [[ -z $(sql -c "SELECT id FROM t WHERE id = $failed") ]] || fail "$1: the failed row is there"
    [[ $(sql -c "SELECT v FROM t WHERE id = 0") == "+++++++" ]] || fail "$1: row 0 changed"
}
stored "live"
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server failing
stored "after kill -9 and a restart"
echo "ok"
