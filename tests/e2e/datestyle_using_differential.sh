# DateStyle and PL/pgSQL's EXECUTE ... USING answer as PostgreSQL 15 answers them
# (datestyle_using_differential.py), and a European application's days survive restarts: psql
# under PGDATESTYLE and psycopg2 under "-c DateStyle" insert '04/03/2024' in DMY order, a German
# session reads and copies out its day as 04.03.2024, and the days read 2024-03-04 after
# kill -9 (replayed from the log) and after a clean restart (from the checkpoint), in a session
# of any order.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config datestyle "$port" 'admin_password = pw' 'require_auth = off'
start_server datestyle
start_postgres

python3 "$(dirname "$0")/datestyle_using_differential.py" "$port" "$PG_PORT" ||
    fail "answers differ"

export PGPASSWORD=pw
ours() { psql "host=127.0.0.1 port=$port user=admin dbname=kivdb sslmode=disable" -X -q -t -A -v ON_ERROR_STOP=1 "$@"; }
theirs() { psql "host=127.0.0.1 port=$PG_PORT user=postgres dbname=kivdb" -X -q -t -A -v ON_ERROR_STOP=1 "$@"; }

app_sql="CREATE TABLE euro (id int, d date, ts timestamp);
INSERT INTO euro VALUES (1, '04/03/2024', '04/03/2024 10:30');"
expected=$'1|2024-03-04|2024-03-04 10:30:00\n2|2024-03-04|2024-03-04 10:30:00'
for side in ours theirs; do
    PGDATESTYLE='ISO, DMY' $side -c "$app_sql" || fail "$side: psql under PGDATESTYLE"
    [[ $(PGDATESTYLE='ISO, DMY' $side -c "SHOW DateStyle") == "ISO, DMY" ]] ||
        fail "$side: PGDATESTYLE not in effect"
done

python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
for p in "$port admin" "$PG_PORT postgres"; do
    set -- $p
    "$python" - "$1" "$2" <<'EOF' || fail "psycopg2 on port $1"
import sys, datetime, psycopg2
conn = psycopg2.connect(host="127.0.0.1", port=int(sys.argv[1]), user=sys.argv[2],
                        password="pw", dbname="kivdb", options="-c DateStyle=ISO,\\ DMY")
conn.autocommit = True
cur = conn.cursor()
cur.execute("INSERT INTO euro VALUES (%s, %s, %s)", (2, "04/03/2024", "04/03/2024 10:30"))
cur.execute("SELECT d FROM euro WHERE id = 2")
assert cur.fetchone()[0] == datetime.date(2024, 3, 4)
EOF
done

# A German session writes its days in its style, COPY TO included, and what it inserts is
# logged as the day it is, whatever style the session writes.
german_sql="INSERT INTO euro VALUES (3, '04.03.2024', '04.03.2024 10:30');
SELECT d, ts FROM euro WHERE id = 3;
COPY (SELECT * FROM euro WHERE id = 3) TO STDOUT;"
german_expected=$'04.03.2024|04.03.2024 10:30:00\n3\t04.03.2024\t04.03.2024 10:30:00'
for side in ours theirs; do
    got=$(PGDATESTYLE=German $side -c "$german_sql") || fail "$side: the German session"
    [[ $got == "$german_expected" ]] || fail "$side: the German session wrote '$got'"
done
expected+=$'\n3|2024-03-04|2024-03-04 10:30:00'

for side in ours theirs; do
    [[ $($side -c "SELECT * FROM euro ORDER BY id") == "$expected" ]] || fail "$side: the days read"
done

# Replayed from the log, in a session of the default order.
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server datestyle
[[ $(ours -c "SELECT * FROM euro ORDER BY id") == "$expected" ]] || fail "days after kill -9"
# Read back from the checkpoint a clean stop writes.
kill -TERM "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server datestyle
[[ $(PGDATESTYLE=YMD ours -c "SELECT * FROM euro ORDER BY id") == "$expected" ]] ||
    fail "days after a clean restart"
echo "ok"
