# The MySQL door with real clients: mariadb, mysqladmin and mysql2. Logins against the
# administrator password and the lockout gate, rows and NULL, escaped literals, several
# statements, failures, and a transaction that belongs to its connection.
source "$(dirname "$0")/lib.sh"
command -v mariadb >/dev/null || { echo "mariadb client not installed"; exit 77; }

port=$(free_port)
my=$(free_port)
write_config my "$port" 'admin_password = "s3cret"' '[doors]' "mysql_port = $my"
start_server my
wait_for_line "$WORK/my.out" "\[MYSQL\] Listening on port $my (MySQL wire protocol)"
maria() { mariadb -h 127.0.0.1 -P "$my" --batch "$@"; }

# Any user name with the administrator password; several statements in one -e, an escaped quote.
out=$(maria -u whoever -ps3cret -e "CREATE TABLE t (id INTEGER, name TEXT); INSERT INTO t VALUES (1, 'it\'s'), (2, NULL), (3, 'NULL'), (4, 'back\\\\slash'); SELECT id, name FROM t ORDER BY id" 2>&1) ||
    fail "mariadb script: $out"
expected=$'id\tname\n1\tit\'s\n2\tNULL\n3\tNULL\n4\tback\\\\slash'
[[ $out == "$expected" ]] || fail "rows: $out"
# The NULL of row 2 is SQL NULL, the one of row 3 a text: PostgreSQL sees them apart.
[[ $(run_psql "$port" u s3cret disable -tAc "SELECT id FROM t WHERE name IS NULL") == 2 ]] || fail "NULL"
[[ $(run_psql "$port" u s3cret disable -tAc "SELECT name FROM t WHERE id = 4") == 'back\slash' ]] ||
    fail "backslash escape"

# Each failure with MySQL's code and SQLSTATE for its class, the message as the engine gave it.
while IFS='|' read -r sql want; do
    out=$(maria -u u -ps3cret -e "$sql" 2>&1) && fail "accepted: $sql"
    [[ $out == *"ERROR $want"* ]] || fail "$sql: $out"
done <<'CASES'
SELEC oops|1064 (42000)
SELECT * FROM missing_table|1146 (42S02)
SELECT nope FROM t|1054 (42S22)
SELECT 1 / 0|1365 (22012)
BEGIN READ ONLY; SELECT 1; SET TRANSACTION READ WRITE|1105 (HY000) at line 1: transaction read-write mode must be set before any query
CASES
maria -u u -ps3cret -e "CREATE TABLE k (id INTEGER PRIMARY KEY); INSERT INTO k VALUES (1)" || fail "k"
out=$(maria -u u -ps3cret -e "INSERT INTO k VALUES (1)" 2>&1) && fail "duplicate key accepted"
[[ $out == *"ERROR 1062 (23000)"* ]] || fail "duplicate key: $out"

pymysql_python=$(python_with pymysql) || fail "pymysql not installed (scripts/install-deps.sh --test)"
"$pymysql_python" "$(dirname "$0")/mysql_pymysql.py" "$my" s3cret || fail "pymysql"
[[ $(mysqladmin -h 127.0.0.1 -P "$my" -u root -ps3cret ping 2>&1) == "mysqld is alive" ]] || fail "ping"

# A transaction is its connection's: left open, it is rolled back when the connection ends.
maria -u u -ps3cret -e "BEGIN; INSERT INTO t VALUES (9, 'gone')" || fail "begin"
[[ $(run_psql "$port" u s3cret disable -tAc "SELECT count(*) FROM t WHERE id = 9") == 0 ]] ||
    fail "open transaction survived its connection"

# What pymysql committed is there after a kill -9 and a restart.
kill -KILL "$LAST_PID"
start_server my
wait_for_line "$WORK/my.out" "\[MYSQL\] Listening on port $my (MySQL wire protocol)"
[[ $(run_psql "$port" u s3cret disable -tAc "SELECT string_agg(id::text, ',' ORDER BY id) FROM py") == 3,11,12,13 ]] ||
    fail "pymysql's rows after a restart"

if [[ -d $(dirname "$0")/node/node_modules/mysql2 ]]; then
    node "$(dirname "$0")/node/mysql2_door.js" "$my" s3cret || fail "mysql2"
else
    echo "mysql2 not installed (scripts/install-deps.sh --test): its checks skipped"
fi

# A frame announcing more than a login may hold closes the connection, unanswered and uncounted.
python3 - "$my" <<'PY' || fail "oversized login frame"
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=15)
s.recv(4096)
s.sendall(b"\xff\xff\xff\x01" + b"x" * 100)
try:
    assert s.recv(4096) == b""
except ConnectionResetError:
    pass
PY

# A wrong password is a failure at the gate, and the delayed source is refused by every door.
wrong_login() {
    local out
    out=$(maria -u u "$@" -e "SELECT 1" 2>&1) && fail "wrong password accepted ($*)"
    [[ $out == *"ERROR 1045 (28000): Access denied"* ]] || fail "wrong password ($*): $out"
}
wrong_login -pwrong
wait_for_line "$WORK/my.err" "\[SEC-6\] Auth failure #1 from 127.0.0.1 — next attempt delayed 1000ms"
sleep 1.1
# An empty password sends an empty token: refused and counted.
wrong_login
wait_for_line "$WORK/my.err" "\[SEC-6\] Auth failure #2 from 127.0.0.1 — next attempt delayed 2000ms"
# After a third failure the source waits four seconds: time enough for psql to be refused even
# on a loaded machine.
sleep 2.1
wrong_login -pwrong
wait_for_line "$WORK/my.err" "\[SEC-6\] Auth failure #3 from 127.0.0.1 — next attempt delayed 4000ms"
# The right password while delayed: refused with the delay's own message.
out=$(run_psql "$port" u s3cret disable -c "SELECT 1" 2>&1) && fail "psql let in while delayed"
[[ $out =~ "FATAL:  too many failed attempts; retry in "[1-4]" s" ]] || fail "psql while delayed: $out"
echo ok
