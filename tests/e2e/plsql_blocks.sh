# Anonymous blocks through psql: a multi-line block sent with -c runs the statements after its
# loops, RAISE NOTICE and DBMS_OUTPUT.PUT_LINE reach the server's standard error, a failed
# block leaves nothing behind a restart, and the rows a block writes agree with PostgreSQL 15.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config pl "$port" 'admin_password = secret' 'require_auth = off'
start_server pl
q() { run_psql "$port" u x disable -v ON_ERROR_STOP=1 "$@"; }

q -c "CREATE TABLE squares (n INT, sq INT)" >/dev/null || fail "create table"

# The same block text runs on both servers; PostgreSQL answers for the rows it leaves.
block='DO $$
DECLARE
  total INT := 0;
BEGIN
  FOR i IN 1..5 LOOP
    INSERT INTO squares VALUES (i, i * i);
  END LOOP;
  FOR i IN REVERSE 9..7 LOOP
    CONTINUE WHEN i = 8;
    INSERT INTO squares VALUES (i, i * i);
  END LOOP;
  WHILE total < 10 LOOP
    total := total + 3;
  END LOOP;
  INSERT INTO squares VALUES (total, 0);
  RAISE NOTICE '"'"'total is %'"'"', total;
END $$'
out=$(q -c "$block" 2>&1) || fail "block: $out"
[[ $out == DO ]] || fail "block answered: $out"
wait_for_line "$WORK/pl.err" "NOTICE:  total is 12"

rows=$(q -At -c "SELECT n, sq FROM squares ORDER BY n") || fail "select"

start_postgres
pg_rows=$(psql -X -h 127.0.0.1 -p "$PG_PORT" -U postgres -d kivdb -v ON_ERROR_STOP=1 -q \
    -c "CREATE TABLE squares (n INT, sq INT)" -c "$block" \
    -At -c "SELECT n, sq FROM squares ORDER BY n" 2>/dev/null) || fail "PostgreSQL block"
[[ $rows == "$pg_rows" ]] || fail "rows differ: ours [$rows] PostgreSQL [$pg_rows]"

# A block written over several lines without dollar quotes: the statements after its loop run.
multi='DECLARE
  i INT := 0;
BEGIN
  LOOP
    i := i + 1;
    EXIT WHEN i >= 3;
  END LOOP;
  INSERT INTO squares VALUES (-i, i);
END;'
out=$(q -c "$multi" 2>&1) || fail "multi-line block: $out"
got=$(q -At -c "SELECT sq FROM squares WHERE n = -3") || fail "select after multi-line block"
[[ $got == 3 ]] || fail "statement after the loop: [$got]"
q -c "DELETE FROM squares WHERE n < 0" >/dev/null || fail "delete"

# PUT_LINE evaluates its argument; with SERVEROUTPUT on the line reaches standard error.
out=$(q -c "SET SERVEROUTPUT ON" -c "DECLARE n INT := 6; BEGIN DBMS_OUTPUT.PUT_LINE('Total: ' || n); END" 2>&1) ||
    fail "put_line: $out"
wait_for_line "$WORK/pl.err" "\[DBMS_OUTPUT\] Total: 6"

# A block that fails undoes its writes, in memory and in the log.
out=$(q -c "BEGIN INSERT INTO squares VALUES (100, 1); INSERT INTO squares VALUES (101, 1 / 0); END" 2>&1) &&
    fail "failing block succeeded: $out"
[[ $out == *"division by zero"* ]] || fail "failing block: $out"
kill -TERM "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server pl
count=$(q -At -c "SELECT COUNT(*) FROM squares WHERE n >= 100") || fail "count after restart"
[[ $count == 0 ]] || fail "rows of a failed block after restart: $count"
same=$(q -At -c "SELECT n, sq FROM squares ORDER BY n") || fail "select after restart"
[[ $same == "$rows" ]] || fail "rows changed by the restart: [$same] vs [$rows]"
echo "ok"
