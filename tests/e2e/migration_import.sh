#!/usr/bin/env bash
# A real pg_dump of a throw-away PostgreSQL 15, in its COPY and its INSERT forms, imported into a
# fresh engine by the in-process importer: the same queries answer the same rows in both.
source "$(dirname "$0")/lib.sh"
[[ -n ${IMPORT_DUMP:-} && -x ${IMPORT_DUMP:-} ]] || { echo "import_dump not built"; exit 77; }
start_postgres

pg() { psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$PG_PORT" -U postgres kivdb "$@"; }

pg >/dev/null <<'SQL'
CREATE TABLE users (
    id serial PRIMARY KEY,
    name varchar(100) UNIQUE,
    bio text,
    zip text,
    score double precision,
    balance numeric(12,2),
    active boolean NOT NULL DEFAULT true,
    born date,
    created timestamp without time zone,
    tags text[]
);
CREATE TABLE orders (
    id serial PRIMARY KEY,
    user_id integer REFERENCES users(id) ON DELETE CASCADE,
    total numeric(12,2) CHECK (total >= 0)
);
CREATE VIEW big_orders AS SELECT id, total FROM orders WHERE total > 100;
CREATE INDEX orders_user_idx ON orders (user_id);
CREATE FUNCTION touch() RETURNS integer LANGUAGE plpgsql AS $$
BEGIN
  RETURN 1;
END;
$$;
INSERT INTO users (name, bio, zip, score, balance, active, born, created, tags) VALUES
  ('O''Brien', E'line1\nline2\ttab', '00501', 1.5, 150.00, true, '1990-05-01',
   '2024-01-15 10:00:00', '{a,b}'),
  (E'back\\slash', 'semi;colon -- not a comment', 't', -2.25, 0.5, false, NULL, NULL, NULL),
  ('Ünïcødé ✓', '', NULL, NULL, NULL, true, '2000-02-29', '2024-12-31 23:59:59', '{}'),
  ('x'');DROP TABLE users;--', E'\\N', '007', 0.001, -12.34, true, NULL, NULL, NULL);
INSERT INTO orders (user_id, total) VALUES (1, 150.00), (2, 20.50), (1, 99.99), (3, 1000);
SQL

queries=(
    "SELECT id, name, bio, zip, score, balance, active, born, created, tags FROM users ORDER BY id"
    "SELECT id, user_id, total FROM orders ORDER BY id"
    "SELECT id, total FROM big_orders ORDER BY id"
    "SELECT nextval('users_id_seq')"
    "SELECT count(*) FROM orders WHERE user_id = 1"
)

for form in copy inserts; do
    extra=()
    [[ $form == inserts ]] && extra=(--column-inserts)
    "$PG_BIN/pg_dump" -h 127.0.0.1 -p "$PG_PORT" -U postgres "${extra[@]}" kivdb >"$WORK/$form.sql" ||
        fail "pg_dump $form"
done

# PostgreSQL's answers, taken after the dumps (the queries advance a sequence).
expected=$WORK/expected.txt
for q in "${queries[@]}"; do
    pg -At -F $'\t' -P null='<null>' -c "$q"
done >"$expected"

for form in copy inserts; do
    "$IMPORT_DUMP" postgres "$WORK/$form.sql" "${queries[@]}" >"$WORK/$form.txt" 2>"$WORK/$form.err" ||
        fail "import of the $form dump"
    diff -u "$expected" "$WORK/$form.txt" >&2 || fail "the $form dump imported other rows"
done

# The foreign key came along: a user's deletion takes their orders in the imported engine too.
"$IMPORT_DUMP" postgres "$WORK/copy.sql" "DELETE FROM users WHERE id = 1" \
    "SELECT count(*) FROM orders" >"$WORK/cascade.txt" 2>"$WORK/cascade.err" ||
    fail "cascade after import"
[[ $(cat "$WORK/cascade.txt") == 2 ]] || fail "cascade after import: $(cat "$WORK/cascade.txt")"
echo "PASS"
