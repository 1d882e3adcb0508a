#!/usr/bin/env bash
# Imports through the console of what real tools write: a pg_dump 15 of a throw-away PostgreSQL,
# a mariadb-dump of a throw-away MariaDB server, and a CSV file. Every value must arrive as the
# source holds it, keys and NOT NULL must hold, SERIAL columns and sequences continue where the
# source's would, and dump lines that are not plain data are refused and reported. Last, an
# application package built from the imported database loads into a fresh server and continues
# its sequences.
source "$(dirname "$0")/lib.sh"
command -v curl >/dev/null || { echo "curl not installed"; exit 77; }
start_postgres
start_studio kiv s3cret-pw
url=http://127.0.0.1:$STUDIO
key=(-H 'X-Admin-Key: s3cret-pw' -H 'Content-Type: application/json')

pg() { psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$PG_PORT" -U postgres kivdb "$@"; }
kiv() { run_psql "$PORT" admin s3cret-pw disable -q -v ON_ERROR_STOP=1 "$@"; }

# import SOURCE FILE [TABLE]: the console's execute route on the file's text; prints the report.
import() {
    python3 - "$1" "$2" "${3:-}" >"$WORK/body.json" <<'PY'
import json, sys
body = {"source": sys.argv[1], "content": open(sys.argv[2], encoding="utf-8").read()}
if sys.argv[3]:
    body["table_name"] = sys.argv[3]
print(json.dumps(body))
PY
    curl -s "${key[@]}" -H 'Content-Type: application/json' --data-binary @"$WORK/body.json" \
        "$url/api/migrate/execute"
}
report_field() { python3 -c "import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])" "$1" "$2"; }

# ---- pg_dump ----------------------------------------------------------------------------------
pg >/dev/null <<'SQL'
CREATE TABLE users (
    id serial,
    name text NOT NULL,
    note text,
    born timestamp without time zone NOT NULL,
    seen timestamp with time zone NOT NULL,
    code varchar(10)
);
ALTER TABLE users ADD CONSTRAINT users_pkey PRIMARY KEY (id);
CREATE TABLE pairs (a integer NOT NULL, b integer NOT NULL, label text);
ALTER TABLE pairs ADD CONSTRAINT pairs_pkey PRIMARY KEY (a, b);
CREATE SEQUENCE tickets START 1;
SELECT nextval('tickets') FROM generate_series(1, 5);
INSERT INTO users (name, note, born, seen, code) VALUES
  ('O''Brien', E'tab\there\nnewline', '1990-05-01 10:00:00', '2024-01-15 10:00:00+00', '007'),
  ('back\slash', 'NULL', '2000-02-29 00:00:00', '2024-12-31 23:59:59+00', NULL),
  ('Ünïcødé ✓', E'\\N', '1970-01-01 00:00:00', '2000-01-01 00:00:00+00', ''),
  ('semi;colon -- x', E'quote\'s "double"', '2024-03-01 08:00:00', '2024-03-01 08:00:00+00', 'null');
DELETE FROM users WHERE id = 3;
INSERT INTO users (name, note, born, seen) VALUES ('last', NULL, '2024-06-01', '2024-06-01 00:00+00');
INSERT INTO pairs VALUES (1, 1, 'one'), (1, 2, E'two\\t');
SQL
"$PG_BIN/pg_dump" -h 127.0.0.1 -p "$PG_PORT" -U postgres kivdb >"$WORK/pg.sql" || fail pg_dump
# A dump edited by hand: a line that is no plain row must be refused and reported, not run.
cat >>"$WORK/pg.sql" <<'SQL'
INSERT INTO public.pairs SELECT a + 10, b, label FROM public.pairs;
SQL

out=$(import postgresql "$WORK/pg.sql")
[[ $(report_field "$out" failed) == 1 ]] || fail "pg import report: $out"
[[ $out == *'[insert] pairs: dump statement refused'* ]] || fail "refused line not reported: $out"

users_q="SELECT id, name, note, born, code FROM users ORDER BY id"
pairs_q="SELECT a, b, label FROM pairs ORDER BY a, b"
for q in "$users_q" "$pairs_q"; do
    diff <(pg -At -P null='<null>' -c "$q") <(kiv -At -P null='<null>' -c "$q") >&2 ||
        fail "values differ after the pg import: $q"
done
# The instants arrive as the same instants.
diff <(pg -At -c "SELECT id, extract(epoch FROM seen)::bigint FROM users ORDER BY id") \
    <(kiv -At -c "SELECT id, extract(epoch FROM seen)::bigint FROM users ORDER BY id") >&2 ||
    fail "timestamptz values differ after the pg import"

kiv -c "INSERT INTO users (id, name, born, seen) VALUES (1, 'dup', '2024-01-01', '2024-01-01')" \
    2>/dev/null && fail "the imported primary key took a duplicate"
kiv -c "INSERT INTO pairs VALUES (1, 2, 'dup')" 2>/dev/null &&
    fail "the imported two-column primary key took a duplicate"
kiv -c "INSERT INTO users (name, born, seen) VALUES ('x', NULL, '2024-01-01')" 2>/dev/null &&
    fail "NOT NULL after a timestamp type was lost"
[[ $(kiv -At -c "INSERT INTO users (name, born, seen) VALUES ('next', '2024-01-01', '2024-01-01') RETURNING id") == 6* ]] ||
    fail "the SERIAL column did not continue after the imported rows"
[[ $(kiv -At -c "SELECT nextval('tickets')") == 6 ]] || fail "the sequence did not continue"

# ---- mariadb-dump -----------------------------------------------------------------------------
if command -v mariadbd >/dev/null && command -v mariadb-dump >/dev/null; then
    MY_PORT=$(free_port)
    mkdir "$WORK/my"
    as=()
    if [[ $(id -u) -eq 0 ]]; then
        chown mysql "$WORK/my" 2>/dev/null || chown postgres "$WORK/my"
        as=(--user=$(stat -c %U "$WORK/my"))
    fi
    mariadb-install-db --no-defaults --datadir="$WORK/my" "${as[@]}" --auth-root-authentication-method=normal \
        >"$WORK/my-install.log" 2>&1 || fail "mariadb-install-db"
    mariadbd --no-defaults --datadir="$WORK/my" "${as[@]}" --port="$MY_PORT" --bind-address=127.0.0.1 \
        --socket="$WORK/my/sock" --pid-file="$WORK/my/pid" \
        >"$WORK/my-server.log" 2>&1 &
    MY_PID=$!
    trap 'kill -KILL $MY_PID 2>/dev/null || true; cleanup_postgres; cleanup' EXIT
    my() { mariadb --no-defaults -h 127.0.0.1 -P "$MY_PORT" -u root "$@"; }
    for _ in $(seq 1 200); do my -e 'SELECT 1' >/dev/null 2>&1 && break; sleep 0.1; done
    my -e 'SELECT 1' >/dev/null || fail "mariadb did not start"
    my <<'SQL' || fail "mariadb fixture"
CREATE DATABASE shop CHARACTER SET utf8mb4;
USE shop;
CREATE TABLE items (
  id int(11) NOT NULL AUTO_INCREMENT,
  name varchar(100) NOT NULL,
  note text,
  price decimal(10,2) DEFAULT NULL,
  PRIMARY KEY (id)
) ENGINE=InnoDB;
INSERT INTO items (name, note, price) VALUES
  ('O''Reilly', 'tab\there\nnewline', 1.50),
  ('back\\slash', 'NULL', NULL),
  ('Ünïcødé ✓', '\\N', 0.00),
  ('quote\'s "double"', '007', 12.34);
SQL
    mariadb-dump --no-defaults -h 127.0.0.1 -P "$MY_PORT" -u root shop >"$WORK/my.sql" ||
        fail mariadb-dump
    out=$(import mysql "$WORK/my.sql")
    [[ $(report_field "$out" failed) == 0 ]] || fail "mysql import report: $out"
    q="SELECT id, name, note, price FROM items ORDER BY id"
    diff <(my -N -B -r shop -e "SELECT id, name, IFNULL(note, '<null>'), IFNULL(price, '<null>')
                                FROM items ORDER BY id") \
        <(kiv -At -F $'\t' -P null='<null>' -c "$q") >&2 || fail "values differ after the mysql import"
    [[ $(kiv -At -c "INSERT INTO items (name) VALUES ('new') RETURNING id") == 5* ]] ||
        fail "AUTO_INCREMENT did not continue"
    kiv -c "INSERT INTO items (id, name) VALUES (1, 'dup')" 2>/dev/null &&
        fail "the mysql primary key took a duplicate"
fi

# ---- CSV --------------------------------------------------------------------------------------
printf 'id,name,note\n1,"two\nlines","a, b"\n2,NULL,\\N\n3,,null\n' >"$WORK/people.csv"
out=$(import csv "$WORK/people.csv" people)
[[ $(report_field "$out" failed) == 0 && $(report_field "$out" total) == 4 ]] ||
    fail "csv import report: $out"
[[ $(kiv -At -F '|' -P null='<null>' -c "SELECT id, name, note FROM people ORDER BY id") == \
    $'1|two\nlines|a, b\n2|NULL|\\N\n3|<null>|null' ]] || fail "csv values: $(kiv -At -c 'SELECT * FROM people')"
import csv "$WORK/people.csv" 'people; DROP TABLE users' >"$WORK/bad.txt"
[[ $(cat "$WORK/bad.txt") == '{"error":"Invalid table name"}' ]] || fail "table name: $(cat "$WORK/bad.txt")"

# ---- application package ----------------------------------------------------------------------
curl -s "${key[@]}" -H 'Content-Type: application/json' \
    -d '{"product_name":"shop","include_seed_data":"true"}' "$url/api/installer/build" \
    >"$WORK/package.sql" || fail "package build"
PORT2=$(free_port)
write_config fresh "$PORT2" 'admin_password = "s3cret-pw"'
start_server fresh
run_psql "$PORT2" admin s3cret-pw disable -q -f "$WORK/package.sql" >"$WORK/load.out" 2>&1 ||
    fail "package load: $(cat "$WORK/load.out")"
fresh() { run_psql "$PORT2" admin s3cret-pw disable -At -P null='<null>' "$@"; }
diff <(kiv -At -P null='<null>' -c "$users_q") <(fresh -c "$users_q") >&2 ||
    fail "package seed values differ"
[[ $(fresh -c "SELECT nextval('tickets')") == $(kiv -At -c "SELECT nextval('tickets')") ]] ||
    fail "the package's sequence restarted elsewhere than the source's"
[[ $(fresh -c "INSERT INTO users (name, born, seen) VALUES ('n', '2024-01-01', '2024-01-01') RETURNING id") == 7* ]] ||
    fail "the package's SERIAL column did not continue after its rows"
echo PASS
