#!/usr/bin/env bash
# A log write that fails after its statements ran: the statements are undone in memory before
# the error is answered, so what the server serves afterwards, and after kill -9 and a restart,
# is what the log holds. The failure is injected through the server's fault-injection knob: the
# fifth write of the log (after the statements ran and answered nothing yet) fails as an I/O
# error would. The same for COPYs whose rows drew volatile defaults.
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

# A COPY whose rows drew volatile defaults is logged as those rows: the one whose write failed
# leaves nothing, and the others come back value for value.
port=$(free_port)
write_config drawn "$port" 'admin_password = pw'
QORKIV_FAIL_LOG_WRITE=5 start_server drawn
sql -c "CREATE TABLE d (id UUID PRIMARY KEY DEFAULT gen_random_uuid(), n INT,
    at TIMESTAMPTZ DEFAULT clock_timestamp())"
failed=
for n in $(seq 1 6); do
    if ! out=$(printf '%s\n%s\n' "$n" "$n" | sql -c "COPY d (n) FROM STDIN" 2>&1); then
        [[ -z $failed ]] || fail "a second COPY failed: $out"
        failed=$n
        grep -q "WAL write failed" <<<"$out" || fail "COPY $n: $out"
    fi
done
[[ -n $failed ]] || fail "no COPY met the failed log write"
[[ $(sql -c "SELECT count(*) FROM d WHERE n = $failed") == 0 ]] || fail "the failed COPY's rows are there"
before=$(sql -c "SELECT * FROM d ORDER BY n, id")
[[ $(grep -c . <<<"$before") == 10 ]] || fail "$(grep -c . <<<"$before") rows after the COPYs"
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server drawn
[[ $(sql -c "SELECT * FROM d ORDER BY n, id") == "$before" ]] ||
    fail "the COPYs' drawn values changed over a restart"
echo "ok"
