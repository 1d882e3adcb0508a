#!/usr/bin/env bash
# Every kind of record the catalog views list comes back equal over a checkpoint and kill -9:
# records of each kind are made, the views are read, a checkpoint takes the tables (ROTATE
# ENCRYPTION KEY forces one, so the log holds only what was re-logged over it), the server is
# killed and started again, and each view must read as it did, and again after a second round.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config main "$port" 'admin_password = pw'
sql() { run_psql "$port" admin pw disable -At -v ON_ERROR_STOP=1 "$@"; }
start_server main

# One or more records of each kind, as a client makes them.
while IFS= read -r statement; do
    [[ -z $statement || $statement == \#* ]] && continue
    sql -c "$statement" >/dev/null || fail "making a record: $statement"
done <<'SQL'
CREATE TABLE emp (id INTEGER PRIMARY KEY, name TEXT NOT NULL, ssn TEXT, dept INTEGER CHECK (dept > 0))
CREATE TABLE dept (id INTEGER PRIMARY KEY, title TEXT UNIQUE)
ALTER TABLE emp ADD CONSTRAINT emp_dept FOREIGN KEY (dept) REFERENCES dept(id)
CREATE INDEX emp_name ON emp(name)
CREATE BITMAP INDEX emp_dept_bits ON emp(dept)
CREATE SEQUENCE emp_ids START WITH 100 INCREMENT BY 5
SELECT nextval('emp_ids')
CREATE VIEW emp_names AS SELECT id, name FROM emp
CREATE MATERIALIZED VIEW dept_count AS SELECT count(*) AS n FROM dept
COMMENT ON TABLE emp IS 'staff'
CREATE FUNCTION add_one(x INTEGER) RETURNS INTEGER AS $$ BEGIN RETURN x + 1; END; $$ LANGUAGE plpgsql
CREATE TRIGGER emp_audit AFTER INSERT ON emp EXECUTE 'SELECT 1'
CREATE USER clerk WITH PASSWORD 'Clerk-pw-1'
GRANT SELECT ON emp TO clerk
CREATE SCHEMA hr
CREATE PLUGGABLE DATABASE sales ADMIN USER sales_admin IDENTIFIED BY 'Pw-sales-1'
CREATE DATABASE LINK remote CONNECT TO scott IDENTIFIED BY tiger USING '//dbhost:5433/sales'
CREATE MATERIALIZED VIEW LOG ON emp WITH ROWID
CREATE AUDIT POLICY pol1 ACTIONS select, insert
CALL DBMS_MACADM.CREATE_REALM(realm_name => 'hr')
CALL DBMS_REDACT.ADD_POLICY(object_name => 'emp', column_name => 'ssn', policy_name => 'p1')
CREATE SHARDED TABLE orders (id INTEGER, region TEXT) SHARDS 8
CREATE EDITION e1
CREATE EDITION e2 AS CHILD OF e1
CREATE DISKGROUP data HIGH REDUNDANCY DISK '/dev/sda'
CREATE PROPERTY GRAPH social VERTEX TABLES (emp KEY (id))
CREATE SPATIAL INDEX emp_loc ON emp(name) SRID=3857
ALTER TABLE dept INMEMORY
CREATE IMMUTABLE TABLE ledger (id INTEGER)
CREATE TICKET customer='Acme' subject='No power' category='hardware'
INSERT INTO dept VALUES (1, 'ops'), (2, 'dev')
INSERT INTO emp VALUES (1, 'ann', '123', 1), (2, 'bob', '456', 2)
SQL

views=(dba_tables dba_tab_columns dba_indexes dba_constraints dba_views dba_sequences
    dba_procedures dba_triggers dba_users dba_roles dba_tab_privs dba_col_privs dba_objects
    dba_synonyms dba_dependencies dba_source dba_pdbs cdb_tables dba_editions dba_shards
    dba_policies 'v$pdbs' 'v$im_segments' 'v$asm_diskgroup' 'v$graph' 'v$shard'
    'v$encrypted_columns' 'v$dna_protected' pg_sequences information_schema.tables
    information_schema.columns pg_views pg_description pg_trigger pg_proc)
read_views() {
    local view
    for view in "${views[@]}"; do
        echo "== $view"
        sql -c "SELECT * FROM $view" 2>&1 | sort
    done
}

live=$(read_views)
for round in 1 2; do
    sql -c "ROTATE ENCRYPTION KEY" >/dev/null || fail "checkpoint $round"
    kill -KILL "$LAST_PID"
    wait "$LAST_PID" 2>/dev/null || true
    start_server main
    replayed=$(read_views)
    [[ $replayed == "$live" ]] || fail "round $round: views differ after the checkpoint and kill -9:
$(diff <(echo "$live") <(echo "$replayed"))"
done
grep -q "replayed statement failed" "$WORK/main.err" && fail "a replayed statement failed:
$(grep "replayed statement failed" "$WORK/main.err")"
echo "ok"
