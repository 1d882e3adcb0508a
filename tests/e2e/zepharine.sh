# The ZEPHARINE workers behind real sessions: start-up lines, a multi-statement message that
# reads its own insert, and concurrent sessions whose own statements keep their order.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config main "$port" 'admin_password = pw' '[performance]' 'zepharine_workers = 3'
start_server main
grep -q "^\[CONCURRENCY\] Engine: Zepharine (hash-to-thread routing)$" "$WORK/main.out" || fail "engine line"
grep -q "^\[CONCURRENCY\] Workers: 3 (zero contention, linear scaling)$" "$WORK/main.out" \
    || fail "workers line"
grep -q "^\[ZEPHARINE\] Spawned 3 worker threads$" "$WORK/main.err" || fail "spawned line"

sql() { run_psql "$port" admin pw disable -At "$@"; }

sql -c "CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER)" >/dev/null || fail "create"
[[ $(sql -c "INSERT INTO t VALUES (1, 0); SELECT count(*) FROM t") == $'INSERT 0 1\n1' ]] \
    || fail "multi-statement message"

# Each session sets its own row to 1..40 in turn, reading it back after every step through
# statements that land on different workers; a read that does not see the session's own last
# write fails the session.
session() {
    local id=$1 step out
    sql -c "INSERT INTO t VALUES ($id, 0)" >/dev/null || return 1
    for step in $(seq 1 40); do
        out=$(sql -c "UPDATE t SET n = $step WHERE id = $id; SELECT n FROM t WHERE id = $id" \
            -c "UPDATE t SET n = n + 1 WHERE id = $id; SELECT n FROM t WHERE id = $id") || return 1
        [[ $out == $'UPDATE 1\n'"$step"$'\nUPDATE 1\n'"$((step + 1))" ]] || { echo "session $id step $step: $out"; return 1; }
    done
}
pids=()
for id in 10 11 12 13; do
    session "$id" >"$WORK/session-$id.err" 2>&1 &
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || fail "a session lost its order: $(cat "$WORK"/session-*.err)"; done
[[ $(sql -c "SELECT sum(n) FROM t") == $((4 * 41)) ]] || fail "final rows: $(sql -c "SELECT id, n FROM t")"
echo "ok"
