#!/usr/bin/env bash
# A log write that fails after its statements ran: the statements are undone in memory before
# the error is answered, so what the server serves afterwards, and after kill -9 and a restart,
# is what the log holds. The failure is injected through the server's fault-injection knob: the
# fifth write of the log (after the statements ran and answered nothing yet) fails as an I/O
# error would.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config main "$port" 'admin_password = pw'
export PGPASSWORD=pw
sql() { psql "host=127.0.0.1 port=$port user=admin sslmode=disable" -X -q -t -A -v ON_ERROR_STOP=1 "$@"; }
QORKIV_FAIL_LOG_WRITE=5 start_server main

sql -c "CREATE TABLE t (id INT PRIMARY KEY, v TEXT)"
sql -c "INSERT INTO t VALUES (0, '')"
# Each round is one transaction: a new row and one more mark on row 0.
failed=
for id in $(seq 1 8); do
    if ! out=$(sql -c "BEGIN; INSERT INTO t VALUES ($id, 'r$id'); UPDATE t SET v = v || '+' WHERE id = 0; COMMIT" 2>&1); then
        [[ -z $failed ]] || fail "a second round failed: $out"
        failed=$id
        grep -q "WAL write failed" <<<"$out" || fail "round $id: $out"
    fi
done
[[ -n $failed ]] || fail "no log write failed"
grep -q "\[WAL\] Statements not on disk were undone in memory" "$WORK/main.err" ||
    fail "no undo line"

check() {
    local when=$1
    [[ $(sql -c "SELECT count(*) FROM t") == 8 ]] || fail "$when: $(sql -c "SELECT count(*) FROM t") rows"
    [[ -z $(sql -c "SELECT id FROM t WHERE id = $failed") ]] || fail "$when: the failed row is there"
    [[ $(sql -c "SELECT v FROM t WHERE id = 0") == "+++++++" ]] || fail "$when: row 0 is $(sql -c "SELECT v FROM t WHERE id = 0")"
}
check "in memory"
# The server goes on writing, and the failed key is free.
sql -c "INSERT INTO t VALUES ($failed, 'again')"
sql -c "DELETE FROM t WHERE id = $failed"
check "after further writes"

kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server main
check "after kill -9 and a restart"
echo "ok"
