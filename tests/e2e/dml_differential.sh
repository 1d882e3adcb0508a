# MERGE and partitioned tables: the same statements on QorkivDB and PostgreSQL 15, the tables
# compared afterwards; then a MERGE whose triggers write rows survives kill -9 exactly once.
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
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server dml
[[ $(q "SELECT id, v FROM tk ORDER BY id" | tr '\n' ' ') == "1|a 2|y 3|c " ]] || fail "merged rows after kill -9"
[[ $(q "SELECT what, id FROM trail ORDER BY what" | tr '\n' ' ') == "ins|3 upd|1 " ]] ||
    fail "trigger rows after kill -9"
echo "ok"
