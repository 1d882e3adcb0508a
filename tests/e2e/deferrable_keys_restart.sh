#!/usr/bin/env bash
# DEFERRABLE unique keys over kill -9 and a checkpoint: transactions whose rows shared a key
# between their statements (swaps) replay as they were committed, the keys refuse a duplicate
# after each start, and the declarations come back deferrable. Two sessions inserting the same
# deferred key keep one row.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config main "$port" 'admin_password = pw'
sql() { run_psql "$port" admin pw disable -At -v ON_ERROR_STOP=1 "$@"; }
start_server main

sql -c "CREATE TABLE sw (id INT PRIMARY KEY, k INT UNIQUE DEFERRABLE INITIALLY DEFERRED)" \
    -c "CREATE TABLE pk (a INT PRIMARY KEY DEFERRABLE, b TEXT)" \
    -c "INSERT INTO sw VALUES (1, 1), (2, 2), (3, 3)" \
    -c "INSERT INTO pk VALUES (1, 'one'), (2, 'two')" >/dev/null || fail "fixture"

# swap: a transaction whose first UPDATE leaves two rows sharing a key, a statement swapping
# the primary key in place, and a volatile write (logged as rows) over a shared key.
swap() {
    sql -c "BEGIN" -c "UPDATE sw SET k = 3 - k WHERE id = 1" \
        -c "UPDATE sw SET k = 3 - k + (random() * 0)::int WHERE id = 2" -c "COMMIT" \
        >/dev/null || fail "swap in a transaction"
    sql -c "UPDATE pk SET a = 3 - a" >/dev/null || fail "swap in one statement"
}

state() { sql -c "SELECT id, k FROM sw ORDER BY id" -c "SELECT a, b FROM pk ORDER BY a"; }

# after_restart NAME: the rows as committed, every key still refusing a duplicate, and the
# declarations as made.
after_restart() {
    local name=$1 now defs
    now=$(state) || fail "$name: read"
    [[ $now == "$live" ]] || fail "$name: rows differ:
live:     $live
replayed: $now"
    sql -c "INSERT INTO sw VALUES (9, 1)" >/dev/null 2>&1 && fail "$name: sw took a duplicate"
    sql -c "INSERT INTO pk VALUES (1, 'x')" >/dev/null 2>&1 && fail "$name: pk took a duplicate"
    defs=$(sql -c "SELECT conname, pg_get_constraintdef(oid) FROM pg_constraint WHERE conrelid IN ('sw'::regclass, 'pk'::regclass) AND contype IN ('p', 'u') ORDER BY 1")
    [[ $defs == "pk_pkey|PRIMARY KEY (a) DEFERRABLE
sw_k_key|UNIQUE (k) DEFERRABLE INITIALLY DEFERRED
sw_pkey|PRIMARY KEY (id)" ]] || fail "$name: declarations: $defs"
    grep -q "replayed statement failed" "$WORK/main.err" && fail "$name: a replayed record failed:
$(grep "replayed statement failed" "$WORK/main.err")"
    return 0
}

kill9() {
    kill -KILL "$LAST_PID"
    wait "$LAST_PID" 2>/dev/null || true
    start_server main
}

swap
live=$(state)
kill9
after_restart "kill -9"

# A checkpoint takes the tables and re-logs the keys; the swaps after it replay over them.
sql -c "ROTATE ENCRYPTION KEY" >/dev/null || fail "checkpoint"
swap
live=$(state)
kill9
after_restart "checkpoint and kill -9"

# Two sessions insert one deferred key: the second waits for the first and is refused at its
# COMMIT (or the first is), and one row remains.
mkfifo "$WORK/first.in"
sql <"$WORK/first.in" >"$WORK/first.out" 2>&1 &
first=$!
exec 3>"$WORK/first.in"
echo "BEGIN; INSERT INTO sw VALUES (20, 100);" >&3
sleep 0.5
sql -c "BEGIN" -c "INSERT INTO sw VALUES (21, 100)" -c "COMMIT" >"$WORK/second.out" 2>&1 &
second=$!
sleep 0.5
echo "COMMIT;" >&3
exec 3>&-
wait "$first" || true
wait "$second" || true
kept=$(sql -c "SELECT count(*) FROM sw WHERE k = 100") || fail "read after the race"
[[ $kept == 1 ]] || fail "rows holding the raced key: $kept"
grep -q "duplicate key value violates unique constraint \"sw_k_key\"" "$WORK/first.out" \
    "$WORK/second.out" || fail "neither session was refused"
echo "ok"
