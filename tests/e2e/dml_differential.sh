# MERGE and partitioned tables: the same statements on QorkivDB and PostgreSQL 15, the tables
# compared afterwards; then a MERGE whose triggers write rows, rows routed to partitions and
# UPDATE ... FROM / DELETE ... USING survive kill -9 exactly once; the ledger tables answer as
# they should.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config dml "$port" 'admin_password = secret' 'require_auth = off'
start_server dml
start_postgres

python3 "$(dirname "$0")/dml_differential.py" "$port" "$PG_PORT" || fail "results differ"

q() { run_psql "$port" u secret disable -At -v ON_ERROR_STOP=1 -c "$1"; }
q "CREATE TABLE tk (id INTEGER PRIMARY KEY, v TEXT); CREATE TABLE sk (id INTEGER, v TEXT);
   CREATE TABLE trail (what TEXT, id INTEGER);
   INSERT INTO tk VALUES (1, 'x'), (2, 'y'); INSERT INTO sk VALUES (1, 'a'), (3, 'c')" >/dev/null
q "CREATE TRIGGER tki AFTER INSERT ON tk EXECUTE 'INSERT INTO trail VALUES (''ins'', NEW.id)'" >/dev/null
q "CREATE TRIGGER tku AFTER UPDATE ON tk EXECUTE 'INSERT INTO trail VALUES (''upd'', NEW.id)'" >/dev/null
q "MERGE INTO tk USING sk ON tk.id = sk.id WHEN MATCHED THEN UPDATE SET v = sk.v
   WHEN NOT MATCHED THEN INSERT VALUES (sk.id, sk.v)" >/dev/null
q "CREATE TABLE pm (id INTEGER, v TEXT) PARTITION BY RANGE (id);
   CREATE TABLE pm_a PARTITION OF pm FOR VALUES FROM (0) TO (10);
   CREATE TABLE pm_b PARTITION OF pm FOR VALUES FROM (10) TO (20);
   INSERT INTO pm VALUES (1, 'x'), (12, 'y'), (99, 'z'); UPDATE pm SET id = 15 WHERE id = 1" >/dev/null
# Writes that read other tables replay from the log to the same rows: the first match of
# several, a CTE, a correlated subquery, DELETE ... USING.
q "CREATE TABLE jt (id INTEGER PRIMARY KEY, v TEXT, n INTEGER); CREATE TABLE js (id INTEGER, v TEXT);
   INSERT INTO jt VALUES (1, 'a', 0), (2, 'b', 0), (3, 'c', 0), (4, 'd', 0);
   INSERT INTO js VALUES (1, 'first'), (1, 'second'), (2, 'two'), (3, 'three')" >/dev/null
q "UPDATE jt t SET v = s.v FROM js s WHERE s.id = t.id" >/dev/null
q "WITH c AS (SELECT id, count(*) AS k FROM js GROUP BY id) UPDATE jt SET n = c.k FROM c WHERE c.id = jt.id" >/dev/null
q "UPDATE jt t SET n = n + (SELECT count(*) FROM js WHERE js.id < t.id)" >/dev/null
q "DELETE FROM jt USING js WHERE jt.id = js.id AND js.v = 'three'" >/dev/null
before=$(q "SELECT id, v, n FROM jt ORDER BY id" | tr '\n' ' ')
[[ $before == "1|first|2 2|two|3 4|d|4 " ]] || fail "joined writes: $before"
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server dml
[[ $(q "SELECT id, v FROM tk ORDER BY id" | tr '\n' ' ') == "1|a 2|y 3|c " ]] || fail "merged rows after kill -9"
[[ $(q "SELECT what, id FROM trail ORDER BY what" | tr '\n' ' ') == "ins|3 upd|1 " ]] ||
    fail "trigger rows after kill -9"
[[ $(q "SELECT id, v FROM pm_b ORDER BY id" | tr '\n' ' ') == "12|y 15|x " ]] ||
    fail "partition rows after kill -9"
[[ $(q "SELECT count(*) FROM pm") == 3 ]] || fail "partitioned table after kill -9"
[[ $(q "SELECT id, v, n FROM jt ORDER BY id" | tr '\n' ' ') == "$before" ]] ||
    fail "joined writes after kill -9"

[[ $(q "INSERT INTO kivdb_ledger VALUES ('a', 'b', 'c')") == "INSERT 0 1" ]] || fail "ledger insert"
q "UPDATE kivdb_ledger SET a = 1" 2>"$WORK/ledger.err" && fail "ledger update accepted"
grep -q "Ledger tables are immutable" "$WORK/ledger.err" || fail "ledger update message"
[[ $(q "UPDATE sk SET v = 'kivdb_ledger' WHERE id = 3") == "UPDATE 1" ]] || fail "ordinary update"
echo "ok"
