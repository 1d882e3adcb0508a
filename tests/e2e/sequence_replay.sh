#!/usr/bin/env bash
# Values drawn from a sequence stay drawn over kill -9 and SIGTERM in every concurrency engine:
# statements that fail after drawing (a duplicate key, a division by zero, a SELECT), a
# transaction that rolls back, and a transaction that draws through nextval() and a column
# default and commits. The rows keep the ids their clients were given, and the sequence goes on
# where the live run left it.
source "$(dirname "$0")/lib.sh"

replay_case() {
    local engine=$1 signal=$2 name="$1_$2"
    local port
    port=$(free_port)
    write_config "$name" "$port" 'admin_password = pw' '[performance]' \
        "concurrency_engine = $engine"
    start_server "$name"
    sql() { run_psql "$port" admin pw disable -At -v ON_ERROR_STOP=1 "$@"; }
    refused() {
        local out
        out=$(sql -c "$1" 2>&1) && fail "$name: not refused: $1"
        [[ $out == *"$2"* ]] || fail "$name: $1: $out"
    }
    sql -c "CREATE SEQUENCE s" -c "CREATE TABLE t (id BIGINT PRIMARY KEY, tag TEXT)" \
        -c "INSERT INTO t VALUES (0, 'zero')" -c "CREATE SEQUENCE tseq" \
        -c "CREATE TABLE tickets (id BIGINT DEFAULT nextval('tseq') PRIMARY KEY, note TEXT)" \
        >/dev/null || fail "$name: set-up"
    refused "INSERT INTO t VALUES (nextval('s'), 'fails'), (0, 'dup')" "duplicate key"
    refused "INSERT INTO t VALUES (nextval('s'), 1/0)" "division by zero"
    refused "SELECT nextval('s'), 1/0" "division by zero"
    local kept
    # sed reads the whole answer: head would leave psql writing the tag into a closed pipe, and
    # its SIGPIPE would end the script without a word under pipefail.
    kept=$(sql -c "INSERT INTO t VALUES (nextval('s'), 'kept') RETURNING id" | sed -n 1p)
    [[ $kept == 4 ]] || fail "$name: id after three failed draws: $kept"
    sql -c "BEGIN" -c "INSERT INTO t VALUES (nextval('s'), 'undone')" -c "ROLLBACK" \
        >/dev/null || fail "$name: rolled-back draw"
    local drawn
    drawn=$(sql -f - <<<"BEGIN;
        INSERT INTO tickets VALUES (nextval('tseq'), 'x') RETURNING id;
        INSERT INTO tickets (note) VALUES ('y') RETURNING id;
        COMMIT;" | grep -x '[0-9]*' | tr '\n' ' ') || fail "$name: draws in a transaction"
    [[ $drawn == "1 2 " ]] || fail "$name: ids drawn in a transaction: $drawn"
    local live
    live=$(sql -c "SELECT id, tag FROM t ORDER BY id" -c "SELECT id, note FROM tickets ORDER BY id")

    kill "-$signal" "$LAST_PID"
    wait "$LAST_PID" 2>/dev/null || true
    start_server "$name"
    local replayed
    replayed=$(sql -c "SELECT id, tag FROM t ORDER BY id" -c "SELECT id, note FROM tickets ORDER BY id")
    [[ $replayed == "$live" ]] || fail "$name: rows after the restart:
live:     $live
replayed: $replayed"
    [[ $(sql -c "SELECT nextval('s')") == 6 ]] || fail "$name: s handed out a value again"
    [[ $(sql -c "SELECT nextval('tseq')") == 3 ]] || fail "$name: tseq handed out a value again"
    grep -q "replayed statement failed" "$WORK/$name.err" && fail "$name: a replayed statement failed"
    kill -9 "$LAST_PID"
    wait "$LAST_PID" 2>/dev/null || true
}

for engine in standard zepharine t1000; do
    replay_case "$engine" KILL
    replay_case "$engine" TERM
done
echo "ok"
