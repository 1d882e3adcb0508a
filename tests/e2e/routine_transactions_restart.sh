# Procedures that commit and roll back inside, on each concurrency engine, stopped by SIGTERM
# and by kill -9: every start succeeds and the tables come back value for value as the calls
# left them (the rolled-back rows gone, the random, uuid and clock values those committed drew
# unchanged, those bound through EXECUTE ... USING too, a CALL that failed after committing
# keeping what it committed), and a write after the restart lands on top of them. A function
# whose handler takes a unique violation writes inside such a procedure.
source "$(dirname "$0")/lib.sh"

sql() { run_psql "$port" admin pw disable -At -v ON_ERROR_STOP=1 "$@"; }

# Every row of every table, in one text.
state() {
    sql -c "SELECT k, r::text, u::text, t::text FROM pt ORDER BY k, r" \
        -c "SELECT a FROM made ORDER BY a" -c "SELECT count(*) FROM information_schema.tables WHERE table_name = 'gone'" \
        -c "SELECT k, v FROM kv ORDER BY k"
}

setup() {
    sql -c "CREATE TABLE pt (k int, r float8, u uuid, t timestamptz)" \
        -c "CREATE PROCEDURE p_first_rollback() LANGUAGE plpgsql AS \$\$ BEGIN
              INSERT INTO pt VALUES (1, 0); ROLLBACK; INSERT INTO pt VALUES (2, 0); COMMIT; END \$\$" \
        -c "CREATE PROCEDURE p_loop() LANGUAGE plpgsql AS \$\$ BEGIN FOR i IN 1..4 LOOP
              INSERT INTO pt VALUES (10 + i, random()); IF i % 2 = 1 THEN ROLLBACK; ELSE COMMIT; END IF;
              END LOOP; END \$\$" \
        -c "CREATE PROCEDURE p_outer() LANGUAGE plpgsql AS \$\$ BEGIN CALL p_first_rollback(); END \$\$" \
        -c "CREATE PROCEDURE p_volatile() LANGUAGE plpgsql AS \$\$ BEGIN
              INSERT INTO pt VALUES (20, random(), gen_random_uuid(), clock_timestamp()); COMMIT;
              INSERT INTO pt VALUES (21, random(), gen_random_uuid(), clock_timestamp()); END \$\$" \
        -c "CREATE PROCEDURE pe_p() LANGUAGE plpgsql AS \$\$ BEGIN INSERT INTO pt VALUES (30, random());
              COMMIT; INSERT INTO pt VALUES (31, 0); RAISE EXCEPTION 'boom'; END \$\$" \
        -c "CREATE PROCEDURE p_ddl() LANGUAGE plpgsql AS \$\$ BEGIN CREATE TABLE made (a float8);
              INSERT INTO made VALUES (random()); COMMIT; CREATE TABLE gone (a int); ROLLBACK;
              INSERT INTO made VALUES (random()); END \$\$" \
        -c "CREATE PROCEDURE p_dynamic() LANGUAGE plpgsql AS \$\$
              DECLARE q text := format('INSERT INTO %I VALUES (\$1, \$2, \$3, \$4)', 'pt'); BEGIN
              EXECUTE q USING 40, random(), gen_random_uuid(), clock_timestamp(); COMMIT;
              EXECUTE q USING 41, random(), NULL::uuid, NULL::timestamptz; ROLLBACK;
              EXECUTE 'UPDATE pt SET r = r + \$1 WHERE k = \$2' USING 0.5, 40; END \$\$" \
        -c "CREATE TABLE kv (k int PRIMARY KEY, v numeric(6,2))" \
        -c "CREATE FUNCTION put(key int, val numeric) RETURNS text LANGUAGE plpgsql AS \$\$
              DECLARE kept numeric(6,2) := val; BEGIN INSERT INTO kv VALUES (key, kept); RETURN 'inserted';
              EXCEPTION WHEN unique_violation THEN UPDATE kv SET v = v + kept WHERE k = key;
              RETURN 'updated'; END \$\$" \
        -c "CREATE PROCEDURE p_upsert() LANGUAGE plpgsql AS \$\$ BEGIN PERFORM put(1, 2.345);
              PERFORM put(1, 1 + random()); COMMIT; PERFORM put(2, 1); PERFORM put(1, 100); ROLLBACK;
              PERFORM put(3, 0.5); PERFORM put(3, 0.25); END \$\$" >/dev/null || fail "$mode: set-up"
}

calls() {
    local call
    for call in p_first_rollback p_loop p_outer p_volatile p_ddl p_dynamic p_upsert; do
        [[ $(sql -c "CALL $call()") == CALL ]] || fail "$mode: CALL $call"
    done
    local out
    out=$(sql -c "CALL pe_p()" 2>&1) && fail "$mode: pe_p succeeded"
    [[ $out == *boom* ]] || fail "$mode: pe_p answered $out"
}

# stop_and_start SIGNAL: stops the server with SIGNAL and starts it again.
stop_and_start() {
    kill "-$1" "$LAST_PID"
    wait "$LAST_PID" 2>/dev/null || true
    start_server "$mode"
}

run_mode() {
    local engine=$1 signal=$2
    mode=$engine-$signal
    port=$(free_port)
    write_config "$mode" "$port" 'admin_password = pw' '[performance]' \
        "concurrency_engine = $engine"
    start_server "$mode"
    setup
    calls
    local live
    live=$(state) || fail "$mode: live state"
    # The calls' own answers: rows 2 (twice), 12, 14, 20, 21, 30 and 40; two rows of made.
    [[ $(sql -c "SELECT string_agg(k::text, ' ' ORDER BY k) FROM pt") == "2 2 12 14 20 21 30 40" ]] ||
        fail "$mode: live rows: $live"
    # Key 1 inserted and updated, key 2 rolled back, key 3 inserted and updated after it.
    [[ $(sql -c "SELECT string_agg(k::text, ' ' ORDER BY k) FROM kv") == "1 3" ]] ||
        fail "$mode: upserted rows: $live"
    [[ $(sql -c "SELECT count(*) FROM kv WHERE (k = 1 AND v > 3.3) OR (k = 3 AND v = 0.75)") == 2 ]] ||
        fail "$mode: upserted values: $live"
    stop_and_start "$signal"
    [[ $(state) == "$live" ]] || fail "$mode: after $signal: $(state) instead of $live"
    # Once more, with a write on top of what the records rebuilt.
    [[ $(sql -c "CALL p_volatile()") == CALL ]] || fail "$mode: CALL after the restart"
    live=$(state)
    stop_and_start "$signal"
    [[ $(state) == "$live" ]] || fail "$mode: second restart: $(state) instead of $live"
    kill -TERM "$LAST_PID"
    wait "$LAST_PID" 2>/dev/null || true
}

for engine in standard zepharine t1000; do
    for signal in TERM KILL; do run_mode "$engine" "$signal"; done
done
echo "PASS"
