# The SQL dump replayed through psql: a script run in-process is dumped, the dump is loaded into
# a fresh server and into PostgreSQL 15, and each gives the same rows as the script itself run
# there. Arguments: the server binary and the dump_tables helper.
source "$(dirname "$0")/../e2e/lib.sh"
DUMP_BIN=$2

cat >"$WORK/setup.sql" <<'SQL'
CREATE TABLE plain (id SERIAL PRIMARY KEY, t TEXT, n NUMERIC, r REAL, d DOUBLE PRECISION,
    dt DATE, ts TIMESTAMP, b BOOLEAN, j JSON, u UUID, by BYTEA, "select" INTEGER NOT NULL);
INSERT INTO plain (t, n, r, d, dt, ts, b, j, u, by, "select") VALUES ('it''s \ a
line ünï', -12.34, 1.5, 0.0000001, '2024-02-29', '2024-01-01 12:34:56', true,
    '{"a": [1, null]}', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '\x00ff', 1);
INSERT INTO plain (t, r, d, "select") VALUES (NULL, 'NaN', '-Infinity', 2);
INSERT INTO plain (t, r, d, "select") VALUES ('NULL', 'Infinity', 2.0, 3);
INSERT INTO plain (t, "select") VALUES ('', 4);
CREATE TABLE "Lines" ("Qty" INTEGER UNIQUE, note VARCHAR(10));
INSERT INTO "Lines" VALUES (-2, 'x"y');
CREATE TABLE gen (a INTEGER, b INTEGER GENERATED ALWAYS AS (a * 2) STORED);
INSERT INTO gen (a) VALUES (1), (NULL), (21);
CREATE TABLE shifts (id INTEGER, at TIMETZ, short TIME(1) WITH TIME ZONE);
INSERT INTO shifts VALUES (1, '10:00:00.5-03:30', '23:59:59.96+02'), (2, '08:00+00', NULL);
SQL
"$DUMP_BIN" <"$WORK/setup.sql" >"$WORK/dump.sql" || fail "dump_tables"
queries=('SELECT * FROM plain ORDER BY id' 'SELECT * FROM "Lines"' 'SELECT * FROM gen ORDER BY a'
    'SELECT * FROM shifts ORDER BY at')

port=$(free_port)
write_config q "$port" 'admin_password = pw'
start_server q
qv() { run_psql "$port" admin pw disable -v ON_ERROR_STOP=1 -qAt "$@"; }
qv -f "$WORK/setup.sql" >/dev/null || fail "setup into the server"
for query in "${queries[@]}"; do qv -c "$query"; done >"$WORK/from_setup.txt"
kill -KILL "$LAST_PID"
rm -rf "$WORK/q-data"
start_server q
qv -f "$WORK/dump.sql" >/dev/null || fail "dump into the server"
for query in "${queries[@]}"; do qv -c "$query"; done >"$WORK/from_dump.txt"
diff "$WORK/from_setup.txt" "$WORK/from_dump.txt" || fail "the server's rows differ after the dump"
[[ $(wc -l <"$WORK/from_dump.txt") -ge 6 ]] || fail "rows missing"

start_postgres
pg() { psql -X -v ON_ERROR_STOP=1 -qAt -h 127.0.0.1 -p "$PG_PORT" -U postgres -d "$@"; }
psql -X -q -h 127.0.0.1 -p "$PG_PORT" -U postgres -d kivdb -c "CREATE DATABASE reloaded" ||
    fail "createdb"
pg kivdb -f "$WORK/setup.sql" >/dev/null || fail "setup into PostgreSQL"
pg reloaded -f "$WORK/dump.sql" >/dev/null || fail "dump into PostgreSQL"
for query in "${queries[@]}"; do
    [[ $(pg kivdb -c "$query") == "$(pg reloaded -c "$query")" ]] ||
        fail "PostgreSQL's rows differ after the dump: $query"
done
echo "ok"
