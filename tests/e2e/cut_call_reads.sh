# A statement the server ran outside a transaction and that then failed may still have changed
# the tables: a CALL whose procedure committed rows before statement_timeout cut it, an INSERT
# refused after it drew from a sequence. On every concurrency engine the session that ran it
# reads afterwards exactly what a new session reads, and what the server starts with after
# kill -9 (the rows).
source "$(dirname "$0")/lib.sh"

sql() { run_psql "$port" admin pw disable -At "$@"; }

# Rows and the sequence's position, as one session sees them after its cut CALL and its refused
# INSERT.
same_session() {
    # Its first read makes the session's own copy of the tables before the call; its reads come
    # straight after each failed statement.
    sql -c "SELECT count(*) FROM pt" -c "SET statement_timeout = '1s'" -c "CALL p_slow()" \
        -c "SELECT count(*), max(i) FROM pt" -c "RESET statement_timeout" \
        -c "INSERT INTO s (v) VALUES (-1)" -c "SELECT last_value FROM s_id_seq" \
        2>"$WORK/$mode.psql.err" | sed -n '3p;5p'
}
new_session() { sql -c "SELECT count(*), max(i) FROM pt" -c "SELECT last_value FROM s_id_seq"; }

run_mode() {
    local engine=$1
    mode=$engine
    port=$(free_port)
    write_config "$mode" "$port" 'admin_password = pw' '[performance]' \
        "concurrency_engine = $engine"
    start_server "$mode"
    sql -v ON_ERROR_STOP=1 -c "CREATE TABLE pt (i int)" \
        -c "CREATE TABLE s (id serial, v int CHECK (v > 0))" \
        -c "CREATE PROCEDURE p_slow() LANGUAGE plpgsql AS \$\$ BEGIN FOR i IN 1..10000000 LOOP
              INSERT INTO pt VALUES (i); COMMIT; END LOOP; END \$\$" \
        >/dev/null || fail "$mode: set-up"
    local mine theirs
    mine=$(same_session)
    grep -q 'statement timeout' "$WORK/$mode.psql.err" || fail "$mode: the CALL was not cut: $(cat "$WORK/$mode.psql.err")"
    grep -q 'violates check constraint' "$WORK/$mode.psql.err" || fail "$mode: the INSERT was not refused"
    theirs=$(new_session)
    [[ ${mine%%$'\n'*} != "0|" ]] || fail "$mode: the cut CALL committed nothing"
    [[ $mine == "$theirs" ]] || fail "$mode: the session read '$mine', a new session '$theirs'"
    kill -KILL "$LAST_PID"
    wait "$LAST_PID" 2>/dev/null || true
    start_server "$mode"
    # The rows the cut CALL committed come back; a refused INSERT's draw is logged nowhere.
    [[ $(sql -c "SELECT count(*), max(i) FROM pt") == "${theirs%%$'\n'*}" ]] ||
        fail "$mode: after kill -9: $(new_session) instead of $theirs"
    kill -TERM "$LAST_PID"
    wait "$LAST_PID" 2>/dev/null || true
}

for engine in standard zepharine t1000; do run_mode "$engine"; done
echo "PASS"
