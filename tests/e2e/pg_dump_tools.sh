#!/usr/bin/env bash
# pg_dump 15 against the server in its plain, custom, schema-only and data-only --inserts
# modes: each dump restores into a throw-away PostgreSQL 15 without an error, and
# the rows, keys, CHECK, defaults, owned sequence and view read back there as the server has
# them.
source "$(dirname "$0")/lib.sh"

command -v pg_dump >/dev/null || { echo "pg_dump not installed"; exit 77; }
port=$(free_port)
write_config main "$port" 'admin_password = pw'
start_server main
start_postgres

kiv() { run_psql "$port" admin pw disable -X -q -v ON_ERROR_STOP=1 "$@"; }
pg() { psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$PG_PORT" -U postgres "$@"; }
dump() { PGPASSWORD=pw pg_dump -h 127.0.0.1 -p "$port" -U admin "$@" kivdb; }

kiv >/dev/null <<'SQL'
CREATE SCHEMA shop;
CREATE TABLE author (id serial PRIMARY KEY, name varchar(50) NOT NULL UNIQUE, born date,
                     CHECK (length(name) > 0));
CREATE TABLE shop.book (id integer PRIMARY KEY, title text NOT NULL DEFAULT 'untitled',
                        price numeric, author_id integer REFERENCES author(id));
CREATE INDEX book_title ON shop.book (title);
CREATE SEQUENCE shop.tick START 10;
CREATE VIEW author_titles AS
    SELECT a.name, b.title FROM author a LEFT JOIN shop.book b ON b.author_id = a.id;
INSERT INTO author (name, born) SELECT 'a' || g, date '2000-01-01' + g FROM generate_series(1, 50) g;
INSERT INTO author (name, born) VALUES (E'quote''s\ttab', NULL);
INSERT INTO shop.book SELECT g, 't' || g, g * 1.5, 1 + g % 50 FROM generate_series(1, 300) g;
SELECT nextval('shop.tick');
SQL
pg -c "CREATE ROLE admin" >/dev/null

checks=(
    "SELECT id, name, born FROM public.author ORDER BY id"
    "SELECT id, title, price, author_id FROM shop.book ORDER BY id"
    "SELECT count(*), min(name), max(title) FROM public.author_titles"
)
# compare DB: the rows of each check in PostgreSQL's database DB equal the server's.
compare() {
    for q in "${checks[@]}"; do
        diff <(kiv -At -c "$q") <(pg -d "$1" -At -c "$q") >&2 || fail "$1 differs: $q"
    done
}
# restore_into DB: a fresh PostgreSQL database DB.
fresh() { pg -c "CREATE DATABASE $1" >/dev/null; }

dump >"$WORK/plain.sql" 2>"$WORK/dump.err" || fail "plain pg_dump: $(cat "$WORK/dump.err")"
fresh plain
pg -d plain -f "$WORK/plain.sql" >/dev/null || fail "plain dump does not restore"
compare plain
# What the restore built holds the server's keys: the serial continues, the keys refuse.
[[ $(pg -d plain -At -c "SELECT nextval('public.author_id_seq')") == 52 ]] ||
    fail "the owned sequence did not continue"
pg -d plain -c "INSERT INTO shop.book VALUES (1, 'dup', 1, 1)" 2>/dev/null &&
    fail "the restored primary key took a duplicate"
pg -d plain -c "INSERT INTO shop.book VALUES (999, 'x', 1, 999)" 2>/dev/null &&
    fail "the restored foreign key took a missing parent"
pg -d plain -c "INSERT INTO public.author (name) VALUES ('')" 2>/dev/null &&
    fail "the restored CHECK took a violation"
[[ $(pg -d plain -At -c "SELECT last_value FROM shop.tick") == 10 ]] ||
    fail "the created sequence lost its value"
grep -q 'ALTER SEQUENCE public.author_id_seq OWNED BY public.author.id;' "$WORK/plain.sql" ||
    fail "no OWNED BY in the dump"
grep -q 'CREATE INDEX book_title ON shop.book USING btree (title);' "$WORK/plain.sql" ||
    fail "index definition: $(grep -i 'CREATE INDEX' "$WORK/plain.sql")"

dump -Fc -f "$WORK/custom.dump" || fail "custom pg_dump"
fresh custom
PGPASSWORD= pg_restore -h 127.0.0.1 -p "$PG_PORT" -U postgres -d custom --exit-on-error \
    "$WORK/custom.dump" || fail "pg_restore of the custom dump"
compare custom

dump --schema-only >"$WORK/schema.sql" || fail "schema-only pg_dump"
dump --data-only --inserts >"$WORK/data.sql" || fail "data-only pg_dump"
grep -q '^COPY' "$WORK/schema.sql" && fail "schema-only dump holds rows"
grep -q 'CREATE TABLE' "$WORK/data.sql" && fail "data-only dump holds definitions"
fresh split
pg -d split -f "$WORK/schema.sql" >/dev/null || fail "schema-only dump does not restore"
# The foreign key is in place before the rows come: parents first, as the dump orders them.
pg -d split -f "$WORK/data.sql" >/dev/null || fail "data-only dump does not restore"
compare split

echo "ok"
