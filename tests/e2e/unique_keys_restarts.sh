# Every kind of unique key refuses after a restart exactly what it refused before: after kill -9
# (the log replayed), after SIGTERM, and after a checkpoint (ROTATE ENCRYPTION KEY writes one)
# followed by more writes and kill -9.
# Each key is written through INSERT, UPDATE and an upsert before the restarts.
source "$(dirname "$0")/lib.sh"
export PGPASSWORD=pw

port=$(free_port)
write_config keys "$port" 'admin_password = pw' '[performance]' 'checkpoint_interval = 1000000' \
    'checkpoint_wal_bytes = 0'
sql() { run_psql "$port" admin pw disable -At -v ON_ERROR_STOP=1 -c "$1"; }

start_server keys
sql "CREATE TABLE pk (k INT PRIMARY KEY, v TEXT);
     CREATE TABLE uc (k INT UNIQUE, v TEXT);
     CREATE TABLE ux (k INT, v TEXT); CREATE UNIQUE INDEX ux_k ON ux (k, v);
     CREATE TABLE pt (k INT, gone BOOLEAN); CREATE UNIQUE INDEX pt_k ON pt (k) WHERE NOT gone;
     CREATE TABLE ex (k INT, v TEXT); CREATE UNIQUE INDEX ex_v ON ex (lower(v));
     CREATE TABLE mx (k INT, v TEXT, on_ BOOLEAN);
     CREATE UNIQUE INDEX mx_kv ON mx (k, upper(v)) WHERE on_" >/dev/null || fail "schema"
sql "INSERT INTO pk VALUES (1, 'a'), (2, 'b'); UPDATE pk SET k = 3 WHERE k = 2;
     INSERT INTO uc VALUES (1, 'a'), (2, 'b'); UPDATE uc SET k = 3 WHERE k = 2;
     INSERT INTO ux VALUES (1, 'a'), (1, 'b');
     INSERT INTO pt VALUES (1, false), (1, true), (2, false); UPDATE pt SET gone = true WHERE k = 2;
     INSERT INTO ex VALUES (1, 'A'), (2, 'B'); UPDATE ex SET v = 'C' WHERE k = 2;
     INSERT INTO ex VALUES (3, 'a') ON CONFLICT (lower(v)) DO UPDATE SET v = 'aa';
     INSERT INTO mx VALUES (1, 'x', true), (1, 'X', false)" >/dev/null || fail "rows"

# Each statement must be refused with 23505 (the key still holds) ...
REFUSED=(
    "INSERT INTO pk VALUES (3, 'z')"
    "INSERT INTO uc VALUES (3, 'z')"
    "INSERT INTO ux VALUES (1, 'b')"
    "INSERT INTO pt VALUES (1, false)"
    "INSERT INTO ex VALUES (9, 'AA')"
    "INSERT INTO ex VALUES (9, 'c')"
    "INSERT INTO mx VALUES (1, 'x', true)"
)
# ... and each of these taken (keys freed or outside a predicate), then rolled back.
TAKEN=(
    "INSERT INTO pk VALUES (2, 'z')"
    "INSERT INTO uc VALUES (2, 'z')"
    "INSERT INTO ux VALUES (1, 'c')"
    "INSERT INTO pt VALUES (2, false)"
    "INSERT INTO ex VALUES (9, 'b')"
    "INSERT INTO mx VALUES (1, 'x', false)"
)

check_keys() {
    local when=$1 sql_text out
    for sql_text in "${REFUSED[@]}"; do
        out=$(run_psql "$port" admin pw disable -At -c "$sql_text" 2>&1) &&
            fail "$when: taken: $sql_text"
        grep -q "duplicate key value violates unique constraint" <<<"$out" ||
            fail "$when: $sql_text: $out"
    done
    for sql_text in "${TAKEN[@]}"; do
        sql "BEGIN; $sql_text; ROLLBACK" >/dev/null || fail "$when: refused: $sql_text"
    done
}

check_keys "before the restarts"
kill -KILL "$LAST_PID"; wait "$LAST_PID" 2>/dev/null || true
start_server keys
check_keys "after kill -9"
kill -TERM "$LAST_PID"; wait "$LAST_PID" 2>/dev/null || true
start_server keys
check_keys "after SIGTERM"
sql "ROTATE ENCRYPTION KEY" >/dev/null || fail "checkpoint"
sql "INSERT INTO ex VALUES (10, 'D'); INSERT INTO pt VALUES (3, false)" >/dev/null || fail "more"
REFUSED+=("INSERT INTO ex VALUES (11, 'd')" "INSERT INTO pt VALUES (3, false)")
kill -KILL "$LAST_PID"; wait "$LAST_PID" 2>/dev/null || true
start_server keys
check_keys "after a checkpoint and kill -9"
echo "ok"
