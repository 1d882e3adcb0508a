# Statement budgets through the real server: a statement past its working memory or running
# time fails with SQLSTATE 53200 or 57014 and the server, its other sessions and its data carry
# on; absurdly deep texts are refused at once; and a server whose process memory runs out
# answers the statement with an error instead of dying.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config budget "$port" 'admin_password = secret' 'require_auth = off'
start_server budget
server_pid=$LAST_PID
sql() { run_psql "$port" u x disable -v VERBOSITY=verbose -At "$@" 2>&1; }
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$server_pid/status"; }

sql -c "CREATE TABLE digits (d INTEGER)" \
    -c "INSERT INTO digits VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9)" \
    -c "CREATE TABLE n (x INTEGER)" \
    -c "INSERT INTO n SELECT a.d * 100 + b.d * 10 + c.d FROM digits a, digits b, digits c" \
    >/dev/null || fail "fixture"

# A deliberate cross product of six tables of 1,000 rows, with a small budget so the test
# stays light; a second session is served meanwhile or right after.
sql -c "SET max_statement_memory_mb = 256" >/dev/null
before=$(rss_kib)
sql -c "SELECT COUNT(*) FROM n a, n b, n c, n d, n e, n f" >"$WORK/cross.txt" &
cross=$!
second=$(sql -c "SELECT 1") || fail "second session: $second"
[[ $second == 1 ]] || fail "second session: $second"
wait "$cross" || true
grep -q "ERROR:  53200: out of memory: statement needs more than 256 MiB of working memory" \
    "$WORK/cross.txt" || fail "cross product: $(cat "$WORK/cross.txt")"
after=$(rss_kib)
(( after < before + 600 * 1024 )) || fail "RSS stayed high: $before KiB before, $after KiB after"
[[ $(sql -c "SELECT COUNT(*) FROM n") == 1000 ]] || fail "data changed"

# A statement past max_query_time_sec: 57014, and other sessions are served right after.
out=$(sql -c "SET max_query_time_sec = 1" -c "SET max_statement_memory_mb = 0" \
          -c "SELECT COUNT(*) FROM n a, n b, digits c, digits d, digits e WHERE a.x + b.x + c.d + d.d + e.d < 0") || true
[[ $out == *"ERROR:  57014: canceling statement due to statement timeout"* ]] || fail "timeout: $out"
[[ $(timeout 60 psql -X -w "host=127.0.0.1 port=$port user=u dbname=kivdb sslmode=disable" -At -c "SELECT 2") == 2 ]] ||
    fail "not served after a timeout"
sql -c "SET max_query_time_sec = 300" >/dev/null

# 100,000 unary minus signs, 100,000 nested IN (SELECT ...) and 100,000 nested CASE: refused
# at once.
python3 -c 'print("SELECT " + "- " * 100000 + "1")' >"$WORK/minus.sql"
python3 -c 'n = 100000; print("SELECT " + "CASE WHEN true THEN " * n + "1" + " END" * n)' \
    >"$WORK/case.sql"
python3 -c 'n = 100000; print("SELECT 1 WHERE 1 IN " + "(SELECT 1 WHERE 1 IN " * n + "(SELECT 1)" + ")" * n)' \
    >"$WORK/nested.sql"
for file in minus nested case; do
    out=$(timeout 60 psql -X -w "host=127.0.0.1 port=$port user=u dbname=kivdb sslmode=disable" \
        -v VERBOSITY=verbose -At -f "$WORK/$file.sql" 2>&1) || true
    [[ $out == *"54001: stack depth limit exceeded"* ]] || fail "$file: ${out:0:300}"
    [[ $(sql -c "SELECT 3") == 3 ]] || fail "not served after $file"
done

# Out of process memory (2 GiB) with no statement budget: the statement gets 53200, the server
# goes on. AddressSanitizer's operator new aborts instead of throwing, so this part needs a
# build without it.
if [[ $(ldd "$SERVER_BIN" 2>/dev/null) == *libasan* ]]; then
    echo "ok (process memory limit not tried under AddressSanitizer)"
    exit 0
fi
port2=$(free_port)
write_config small "$port2" 'admin_password = secret' 'require_auth = off' \
    '[server]' 'max_connections = 8'
printf '#!/bin/bash\nulimit -v %d\nexec %q "$@"\n' $((2 * 1024 * 1024)) "$SERVER_BIN" \
    >"$WORK/limited-server"
chmod +x "$WORK/limited-server"
unlimited=$SERVER_BIN
SERVER_BIN=$WORK/limited-server
start_server small
SERVER_BIN=$unlimited
small() { PGPASSWORD=x psql -X -w "host=127.0.0.1 port=$port2 user=u dbname=kivdb sslmode=disable" \
              -v VERBOSITY=verbose -At "$@" 2>&1; }
small -c "CREATE TABLE n (x INTEGER)" \
      -c "INSERT INTO n VALUES (1), (2), (3), (4), (5), (6), (7), (8), (9), (10)" \
      -c "INSERT INTO n SELECT a.x * 10 + b.x FROM n a, n b" \
      -c "INSERT INTO n SELECT a.x * 1000 + b.x FROM n a, n b" >/dev/null || fail "small fixture"
out=$(small -c "SET max_statement_memory_mb = 0" -c "SET max_query_time_sec = 0" \
            -c "SELECT COUNT(*) FROM n a, n b, n c") || true
[[ $out == *"ERROR:  53200: out of memory"* ]] || fail "out of process memory: ${out:0:300}"
[[ $(small -c "SELECT COUNT(*) FROM n") == 12210 ]] || fail "not served after running out of memory"
echo ok
