#!/usr/bin/env bash
# pg_dump 15 against the server in its plain, custom, directory, schema-only, data-only
# --inserts, -t, -n and --no-owner modes: each dump restores into a throw-away PostgreSQL 15
# (psql -f or pg_restore) and into a second server without an error, and the rows, keys (a
# deferred one too), CHECK, defaults, owned sequences, descriptions and view read back there as
# the server has them.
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
CREATE TABLE review (id integer NOT NULL, author_id integer,
    CONSTRAINT review_author FOREIGN KEY (author_id) REFERENCES author(id) DEFERRABLE INITIALLY DEFERRED);
CREATE SEQUENCE review_id_seq;
ALTER SEQUENCE review_id_seq OWNED BY review.id;
ALTER TABLE review ALTER COLUMN id SET DEFAULT nextval('review_id_seq'::regclass);
INSERT INTO review (author_id) VALUES (1), (2), (NULL);
COMMENT ON TABLE shop.book IS 'what we sell';
COMMENT ON COLUMN author.born IS 'day of birth';
SQL
pg -c "CREATE ROLE admin" >/dev/null

author_checks=(
    "SELECT id, name, born FROM public.author ORDER BY id"
    "SELECT conname, contype FROM pg_constraint WHERE conrelid = 'public.author'::regclass
     ORDER BY 1"
    "SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull FROM pg_attribute a
     WHERE a.attrelid = 'public.author'::regclass AND a.attnum > 0 ORDER BY a.attnum"
)
checks=(
    "${author_checks[@]}"
    "SELECT id, title, price, author_id FROM shop.book ORDER BY id"
    "SELECT count(*), min(name), max(title) FROM public.author_titles"
    "SELECT conname, contype FROM pg_constraint WHERE conrelid = 'shop.book'::regclass ORDER BY 1"
    "SELECT indexname FROM pg_indexes WHERE schemaname IN ('public', 'shop') ORDER BY 1"
    "SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull FROM pg_attribute a
     WHERE a.attrelid = 'shop.book'::regclass AND a.attnum > 0 ORDER BY a.attnum"
)
# Only whole-database dumps hold the review table and the descriptions.
whole_checks=(
    "${checks[@]}"
    "SELECT id, author_id FROM public.review ORDER BY id"
    "SELECT conname, condeferrable, condeferred, pg_get_constraintdef(oid) FROM pg_constraint
     WHERE conrelid = 'public.review'::regclass"
    "SELECT pg_get_serial_sequence('public.review', 'id'), last_value FROM public.review_id_seq"
    "SELECT c.relname, d.objsubid, d.description FROM pg_description d
     JOIN pg_class c ON c.oid = d.objoid AND d.classoid = 1259
     WHERE c.relname IN ('author', 'book', 'review') ORDER BY 1, 2"
)
# compare DB [CHECK...]: the rows of each check (all by default) in PostgreSQL's database DB
# equal the server's.
compare() {
    local db=$1
    shift
    local q
    for q in "${@:-${whole_checks[@]}}"; do
        diff <(kiv -At -c "$q") <(pg -d "$db" -At -c "$q") >&2 || fail "$db differs: $q"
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
for line in 'ALTER SEQUENCE public.review_id_seq OWNED BY public.review.id;' \
    'FOREIGN KEY (author_id) REFERENCES' 'DEFERRABLE INITIALLY DEFERRED;' \
    "COMMENT ON TABLE shop.book IS 'what we sell';" \
    "COMMENT ON COLUMN public.author.born IS 'day of birth';"; do
    grep -qF "$line" "$WORK/plain.sql" || fail "not in the dump: $line"
done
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

# One table, then one schema: together they are the whole database again.
dump -t author >"$WORK/table.sql" || fail "pg_dump -t"
grep -q 'shop' "$WORK/table.sql" && fail "pg_dump -t author holds the other schema"
fresh parts
pg -d parts -f "$WORK/table.sql" >/dev/null || fail "the -t dump does not restore"
compare parts "${author_checks[@]}"
dump -n shop >"$WORK/schema_shop.sql" || fail "pg_dump -n"
grep -q 'CREATE TABLE public' "$WORK/schema_shop.sql" && fail "pg_dump -n shop holds public tables"
pg -d parts -f "$WORK/schema_shop.sql" >/dev/null || fail "the -n dump does not restore"
# The view lives in public and is in neither dump.
compare parts "${checks[@]:0:4}" "${checks[@]:5}"

dump -Fd --no-owner -f "$WORK/directory" || fail "directory pg_dump"
fresh directory
pg_restore -h 127.0.0.1 -p "$PG_PORT" -U postgres -d directory --exit-on-error \
    "$WORK/directory" || fail "pg_restore of the directory dump"
compare directory

# The same dumps restore into fresh servers, which then answer every check as this one does.
# compare_servers PORT: the rows of each check on the server at PORT equal this one's.
compare_servers() {
    local q
    for q in "${whole_checks[@]}"; do
        diff <(kiv -At -c "$q") <(run_psql "$1" admin pw disable -X -At -c "$q") >&2 ||
            fail "the server restored on $1 differs: $q"
    done
}
copy_port=$(free_port)
write_config copy "$copy_port" 'admin_password = pw'
start_server copy
run_psql "$copy_port" admin pw disable -X -q -v ON_ERROR_STOP=1 -f "$WORK/plain.sql" \
    >/dev/null 2>"$WORK/copy_restore.err" || fail "plain dump into a second server"
[[ -s $WORK/copy_restore.err ]] && fail "plain dump into a second server: $(cat "$WORK/copy_restore.err")"
compare_servers "$copy_port"
run_psql "$copy_port" admin pw disable -c "INSERT INTO shop.book VALUES (999, 'x', 1, 999)" \
    2>/dev/null && fail "the foreign key restored into a second server took a missing parent"

restored_port=$(free_port)
write_config restored "$restored_port" 'admin_password = pw'
start_server restored
PGPASSWORD=pw pg_restore -h 127.0.0.1 -p "$restored_port" -U admin -d kivdb --exit-on-error \
    --no-owner "$WORK/custom.dump" || fail "pg_restore of the custom dump into a second server"
compare_servers "$restored_port"

echo "ok"
