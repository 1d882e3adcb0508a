# Query forms through psql against the real server: a WITH ... INSERT and a view over a UNION
# survive a kill and restart; bounded recursion and hierarchy depth answer errors and the
# server answers the next statement; smuggled writes leave their table unchanged.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config main "$port" 'admin_password = pw'
sql() { run_psql "$port" admin pw disable -v ON_ERROR_STOP=1 -qAt -c "$1"; }
sql_error() { run_psql "$port" admin pw disable -qAt -c "$1" 2>&1 >/dev/null || true; }

start_server main
sql "CREATE TABLE t (id INTEGER, name TEXT)"
sql "INSERT INTO t VALUES (1, 'a'), (2, 'b')"
sql "WITH src AS (SELECT id + 10 AS id, name FROM t) INSERT INTO t SELECT id, name FROM src"
sql "CREATE VIEW both_ends AS SELECT id FROM t WHERE id = 1 UNION SELECT id FROM t WHERE id = 12"
sql "CREATE TABLE emp (id INTEGER, name TEXT, mgr INTEGER)"
sql "INSERT INTO emp VALUES (1, 'KING', NULL), (2, 'BLAKE', 1), (3, 'JONES', 1), (4, 'SCOTT', 3)"

header=$(run_psql "$port" admin pw disable -qA -c "SELECT name FROM emp CONNECT BY PRIOR id = mgr" | sed -n 1p)
[[ $header == "name|LEVEL" ]] || fail "CONNECT BY columns: $header"

err=$(sql_error "WITH RECURSIVE r AS (SELECT 1 AS n UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r")
[[ $err == *"recursion exceeded 100000 iterations"* ]] || fail "endless recursion: $err"
[[ $(sql "SELECT 1") == 1 ]] || fail "no answer after the recursion error"

sql "CREATE TABLE deep AS SELECT id, id - 1 AS prev FROM generate_series(1, 100001) AS d(id)"
err=$(sql_error "SELECT id FROM deep START WITH id = 1 CONNECT BY PRIOR id = prev")
[[ $err == *"hierarchy deeper than 100000 levels"* ]] || fail "deep hierarchy: $err"
[[ $(sql "SELECT count(*) FROM deep") == 100001 ]] || fail "no answer after the depth error"

for smuggled in "SELECT 1 UNION ALL DELETE FROM t" "SELECT * FROM (DELETE FROM t) x" \
    "WITH d AS (DELETE FROM t) SELECT 1"; do
    err=$(sql_error "$smuggled")
    [[ -n $err ]] || fail "accepted: $smuggled"
done
[[ $(sql "SELECT count(*) FROM t") == 4 ]] || fail "a smuggled write changed t"

kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server main
[[ $(sql "SELECT id FROM t ORDER BY id" | tr '\n' ' ') == "1 2 11 12 " ]] || fail "WITH ... INSERT after restart"
[[ $(sql "SELECT * FROM both_ends ORDER BY 1" | tr '\n' ' ') == "1 12 " ]] || fail "view over UNION after restart"
echo "ok"
