# The administration records through the real server: PDBs, links, view logs, audit policies,
# realms and redaction policies survive automatic checkpoints, SIGTERM and kill -9, and dropped
# ones stay dropped; no IDENTIFIED BY value or PDB password is written in clear; SODA documents
# and rows revived by FLASHBACK after a checkpoint survive kill -9.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config main "$port" 'admin_password = pw' 'pdb_admin_password = "pdbfirst-9c1"' \
    '[performance]' 'checkpoint_interval = 20' 'checkpoint_wal_bytes = 0' 'slow_query_threshold_ms = 0'
sql() { run_psql "$port" admin pw disable -q -t -A -v ON_ERROR_STOP=1 "$@"; }
refusal() { sql -c "$1" 2>&1 || true; }

start_server main
sql <<'SQL' || fail "setup"
CREATE PLUGGABLE DATABASE hr ADMIN USER boss IDENTIFIED BY "pdbsecret-4f2";
CREATE PLUGGABLE DATABASE gone;
CREATE DATABASE LINK remote CONNECT TO scott IDENTIFIED BY linksecret-77a USING '//dbhost:5433/sales';
CREATE DATABASE LINK old USING 'orcl';
CREATE MATERIALIZED VIEW LOG ON emp WITH ROWID;
CREATE AUDIT POLICY pol1 ACTIONS select, , insert;
CREATE AUDIT POLICY doomed;
CALL DBMS_MACADM.CREATE_REALM(realm_name => 'hr realm');
CALL DBMS_REDACT.ADD_POLICY(object_name => 'emp', column_name => 'ssn', policy_name => 'p1');
SODA.CREATE_COLLECTION('orders');
CREATE TABLE t (id INTEGER PRIMARY KEY);
INSERT INTO t VALUES (1), (2), (3);
DELETE FROM t WHERE id > 1;
SQL
key=$(sql -c "SODA.INSERT_ONE('orders', '{\"n\": 1}')")
[[ $key == 0000000000000001 ]] || fail "first key: $key"
{
    echo "CREATE TABLE filler (n INTEGER);"
    for i in $(seq 1 40); do echo "INSERT INTO filler VALUES ($i);"; done
    echo "DROP PLUGGABLE DATABASE gone;"
    echo "DROP DATABASE LINK old;"
    echo "DROP AUDIT POLICY doomed;"
    echo "AUDIT POLICY pol1 BY hr;"
    # Revives rows whose DELETE a checkpoint has already written away.
    echo "FLASHBACK TABLE t TO TIMESTAMP '2000-01-01';"
    for i in $(seq 41 60); do echo "INSERT INTO filler VALUES ($i);"; done
} | sql || fail "writes"
[[ -f "$WORK/main-data/kivdb.checkpoint" ]] || fail "no automatic checkpoint was taken"

check_records() {
    refusal "CREATE PLUGGABLE DATABASE hr" | grep -q "Pluggable database 'hr' already exists" ||
        fail "$1: pdb hr"
    refusal "DROP PLUGGABLE DATABASE gone" | grep -q "'gone' does not exist" || fail "$1: pdb gone"
    refusal "CREATE DATABASE LINK remote" | grep -q "already exists" || fail "$1: link"
    refusal "DROP DATABASE LINK old" | grep -q "does not exist" || fail "$1: dropped link"
    refusal "CREATE MATERIALIZED VIEW LOG ON emp" | grep -q "already exists" || fail "$1: view log"
    refusal "CREATE AUDIT POLICY pol1" | grep -q "already exists" || fail "$1: policy"
    refusal "AUDIT POLICY doomed" | grep -q "does not exist" || fail "$1: dropped policy"
    refusal "CALL DBMS_MACADM.CREATE_REALM(realm_name => 'hr realm')" | grep -q "already exists" ||
        fail "$1: realm"
    refusal "CALL DBMS_REDACT.ADD_POLICY(object_name => 'emp', column_name => 'ssn', policy_name => 'p1')" |
        grep -q "already exists" || fail "$1: redaction policy"
    [[ $(sql -c "SELECT count(*) FROM t") == 3 ]] || fail "$1: revived rows"
    [[ $(sql -c "SODA.FIND_ONE('orders', '$key')") == '{"n": 1}' ]] || fail "$1: document"
}
check_records "before restart"
kill -TERM "$LAST_PID"
wait "$LAST_PID" || true
start_server main
check_records "after SIGTERM"
sql -c "SODA.INSERT_ONE('orders', '{\"n\": 2}')" >/dev/null || fail "second document"
kill -KILL "$LAST_PID"
wait "$LAST_PID" || true
start_server main
check_records "after kill -9"
[[ $(sql -c "SELECT count(*) FROM orders") == 2 ]] || fail "documents after kill -9"

for secret in pdbsecret-4f2 linksecret-77a pdbfirst-9c1; do
    grep -rqa -- "$secret" "$WORK/main-data" "$WORK/main.out" "$WORK/main.err" &&
        fail "$secret written in clear"
done
exit 0
