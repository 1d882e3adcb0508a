# Each concurrency mode under pgbench's TPC-B-like load with eight clients: no failed
# transaction and the balance sums equal; then kill -9 in the middle of the load: after the
# restart the sums still agree (no transaction split) and every transaction pgbench saw
# acknowledged is in the history. Modes: standard, zepharine, t1000, and zepharine with speed
# mode on. Under t1000 a COMMIT whose rows another client changed since its kernel's copy fails
# with 40001, which pgbench retries, as a client of a snapshot transaction does.
source "$(dirname "$0")/lib.sh"
command -v pgbench >/dev/null 2>&1 || { echo "pgbench not installed"; exit 77; }
export PGPASSWORD=pw

sql() { run_psql "$port" admin pw disable -At -c "$1"; }

# Every sum equal; prints it.
check_sums() {
    local when=$1 values
    values=$(sql "SELECT sum(abalance) FROM pgbench_accounts
                  UNION ALL SELECT sum(tbalance) FROM pgbench_tellers
                  UNION ALL SELECT sum(bbalance) FROM pgbench_branches
                  UNION ALL SELECT coalesce(sum(delta), 0) FROM pgbench_history") ||
        fail "$mode: sums $when"
    [[ $(sort -u <<<"$values" | wc -l) == 1 ]] || fail "$mode: sums differ $when: $(echo $values)"
    head -1 <<<"$values"
}

# pgbench's TPC-B-like transaction over a small bank (1,000 accounts, 10 tellers, 1 branch), so
# set-up and recovery stay quick; then a read outside any transaction (what speed mode serves).
cat >"$WORK/tpcb.sql" <<'SQL'
\set aid random(1, 1000)
\set tid random(1, 10)
\set delta random(-5000, 5000)
BEGIN;
UPDATE pgbench_accounts SET abalance = abalance + :delta WHERE aid = :aid;
SELECT abalance FROM pgbench_accounts WHERE aid = :aid;
UPDATE pgbench_tellers SET tbalance = tbalance + :delta WHERE tid = :tid;
UPDATE pgbench_branches SET bbalance = bbalance + :delta WHERE bid = 1;
INSERT INTO pgbench_history (tid, bid, aid, delta, mtime) VALUES (:tid, 1, :aid, :delta, CURRENT_TIMESTAMP);
END;
SELECT abalance FROM pgbench_accounts WHERE aid = :aid;
SQL

create_bank() {
    sql "CREATE TABLE pgbench_branches (bid INTEGER PRIMARY KEY, bbalance INTEGER, filler CHAR(88));
         CREATE TABLE pgbench_tellers (tid INTEGER PRIMARY KEY, bid INTEGER, tbalance INTEGER,
                                       filler CHAR(84));
         CREATE TABLE pgbench_accounts (aid INTEGER PRIMARY KEY, bid INTEGER, abalance INTEGER,
                                        filler CHAR(84));
         CREATE TABLE pgbench_history (tid INTEGER, bid INTEGER, aid INTEGER, delta INTEGER,
                                       mtime TIMESTAMP, filler CHAR(22));
         INSERT INTO pgbench_branches VALUES (1, 0, '');
         INSERT INTO pgbench_tellers SELECT g, 1, 0, '' FROM generate_series(1, 10) g;
         INSERT INTO pgbench_accounts SELECT g, 1, 0, '' FROM generate_series(1, 1000) g" \
        >/dev/null || fail "$mode: create the bank"
}

# load SECONDS: 8 clients, simple protocol, each transaction logged as it ends, a serialization
# failure retried (t1000).
load() {
    rm -f "$WORK"/pgbench_log.*
    local retries=()
    [[ $mode == t1000 ]] && retries=(--max-tries=1000)
    (cd "$WORK" && pgbench -h 127.0.0.1 -p "$port" -U admin -n -c 8 -j 2 -T "$1" -M simple -l \
        "${retries[@]}" -f "$WORK/tpcb.sql" kivdb) >"$WORK/run-$mode.log" 2>&1
}

run_mode() {
    mode=$1
    local engine=$2 speed=$3
    port=$(free_port)
    write_config "$mode" "$port" 'admin_password = pw' '[performance]' \
        "concurrency_engine = $engine"
    start_server "$mode"
    create_bank
    if [[ $speed == on ]]; then
        sql "SET veltra_points = 2" >/dev/null && sql "ENABLE VELTRA SPEED" >/dev/null ||
            fail "$mode: enable speed mode"
        [[ $(sql "SHOW VELTRA STATUS" | grep -c "state=Active") == 2 ]] || fail "$mode: status"
        local thread
        for thread in veltra-worker-0 veltra-worker-1 veltra-coordina; do
            grep -qx "$thread" /proc/"$LAST_PID"/task/*/comm || fail "$mode: no thread $thread"
        done
    fi
    local run_log="$WORK/run-$mode.log"
    load 1 || fail "$mode: pgbench: $(grep -m3 -i error "$run_log"; tail -5 "$run_log")"
    grep -q "^number of failed transactions: 0 " "$run_log" ||
        fail "$mode: failed transactions: $(cat "$run_log")"
    check_sums "after the load" >/dev/null
    if [[ $speed == on ]]; then
        # Turned off and on again: every row once, the same sums.
        local before
        before=$(check_sums "before DISABLE")
        [[ $(sql "DISABLE VELTRA SPEED") == "VELTRA SPEED DISABLED"* ]] || fail "$mode: disable"
        [[ $(check_sums "after DISABLE") == "$before" ]] || fail "$mode: sums moved by DISABLE"
        [[ $(sql "SELECT count(*) FROM pgbench_accounts") == 1000 ]] || fail "$mode: rows"
        sql "ENABLE VELTRA SPEED" >/dev/null || fail "$mode: enable again"
    fi

    # kill -9 while eight clients are in the middle of their transactions.
    load 30 &
    local bench=$!
    sleep 1
    kill -KILL "$LAST_PID"
    wait "$bench" || true
    local acknowledged
    # No log file at all when the kill came before pgbench's first transaction.
    acknowledged=$({ cat "$WORK"/pgbench_log.* 2>/dev/null || true; } | grep -vc " failed " || true)
    start_server "$mode"
    check_sums "after kill -9" >/dev/null
    local history
    history=$(sql "SELECT count(*) FROM pgbench_history")
    ((history >= acknowledged)) ||
        fail "$mode: $acknowledged acknowledged transactions, $history in the history"
    echo "$mode: $acknowledged acknowledged before kill -9, all back"
    kill -KILL "$LAST_PID"
}

run_mode standard standard off
run_mode zepharine zepharine off
run_mode t1000 t1000 off
run_mode speed zepharine on
echo "ok"
