# MERGE and partitioned tables: the same statements on QorkivDB and PostgreSQL 15, the tables
# compared afterwards; then a MERGE whose triggers write rows, and rows routed to partitions,
# survive kill -9 exactly once; the ledger tables answer as they should.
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
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server dml
[[ $(q "SELECT id, v FROM tk ORDER BY id" | tr '\n' ' ') == "1|a 2|y 3|c " ]] || fail "merged rows after kill -9"
[[ $(q "SELECT what, id FROM trail ORDER BY what" | tr '\n' ' ') == "ins|3 upd|1 " ]] ||
    fail "trigger rows after kill -9"
[[ $(q "SELECT id, v FROM pm_b ORDER BY id" | tr '\n' ' ') == "12|y 15|x " ]] ||
    fail "partition rows after kill -9"
[[ $(q "SELECT count(*) FROM pm") == 3 ]] || fail "partitioned table after kill -9"

[[ $(q "INSERT INTO kivdb_ledger VALUES ('a', 'b', 'c')") == "INSERT 0 1" ]] || fail "ledger insert"
q "UPDATE kivdb_ledger SET a = 1" 2>"$WORK/ledger.err" && fail "ledger update accepted"
grep -q "Ledger tables are immutable" "$WORK/ledger.err" || fail "ledger update message"
[[ $(q "UPDATE sk SET v = 'kivdb_ledger' WHERE id = 3") == "UPDATE 1" ]] || fail "ordinary update"
echo "ok"
