#!/usr/bin/env bash
# Stored routines through the real server: package state seen from another connection, and
# every routine, package, type and compound trigger still there after automatic checkpoints
# and a restart.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config main "$port" 'admin_password = pw' '[performance]' 'checkpoint_interval = 5'
sql() { run_psql "$port" admin pw disable -q -t -A -v ON_ERROR_STOP=1 "$@"; }

start_server main

# One statement per -c: psql itself would cut a procedural body at its semicolons.
setup=(
    "CREATE TABLE t (id INTEGER)"
    'CREATE FUNCTION add_ints(a int, b int) RETURNS int AS $$ BEGIN RETURN a + b; END $$'
    "CREATE PROCEDURE put(v int) AS BEGIN INSERT INTO t VALUES (v); END"
    "CREATE PACKAGE pkg AS g NUMBER := 1; PROCEDURE set_g(v NUMBER); FUNCTION get_g RETURN NUMBER; END pkg"
    "CREATE PACKAGE BODY pkg AS PROCEDURE set_g(v NUMBER) IS BEGIN g := v; END set_g; FUNCTION get_g RETURN NUMBER IS BEGIN RETURN g; END get_g; END pkg"
    "CREATE TYPE point_t AS OBJECT (x NUMBER, y NUMBER)"
    "CREATE COMPOUND TRIGGER trg FOR INSERT ON t BEFORE STATEMENT IS BEGIN NULL; END BEFORE STATEMENT; END trg"
)
for statement in "${setup[@]}"; do
    sql -c "$statement" || fail "setup: $statement"
done

# Package state is the engine's: another connection sees what this one set.
sql -c "CALL pkg.set_g(42)" || fail "set package state"
[[ $(sql -c "SELECT pkg.get_g()") == 42 ]] || fail "package state from another connection"

# Enough logged statements for several automatic checkpoints.
for i in $(seq 1 30); do echo "CALL put($i);"; done | sql || fail "calls"

kill -TERM "$LAST_PID"
wait "$LAST_PID" || fail "exit status after SIGTERM"
start_server main
[[ $(sql -c "SELECT add_ints(2, 3)") == 5 ]] || fail "function after restart"
[[ $(sql -c "SELECT count(*) FROM t") == 30 ]] || fail "rows written by calls after restart"
sql -c "CALL put(31)" || fail "procedure after restart"
[[ $(sql -c "SELECT pkg.get_g() IS NOT NULL") == t* ]] || fail "package after restart"
again=$(sql -c "CREATE TYPE point_t AS OBJECT (x NUMBER)" 2>&1 || true)
[[ $again == *"Type 'point_t' already exists"* ]] || fail "type after restart: $again"
sql -c "CREATE COMPOUND TRIGGER trg FOR INSERT ON t BEFORE STATEMENT IS BEGIN NULL; END BEFORE STATEMENT; END trg" ||
    fail "compound trigger replaced after restart"
echo "ok"
