#!/usr/bin/env bash
# A PostgreSQL 15 database (a schema, a view over a LEFT JOIN, an owned sequence, CHECK, a
# foreign key and a deferred one, comments, 10,000 rows) dumped by pg_dump restores into the server with psql -f
# and with pg_restore without a single error, and reads back as PostgreSQL has it.
source "$(dirname "$0")/lib.sh"

command -v pg_restore >/dev/null || { echo "pg_restore not installed"; exit 77; }
start_postgres

pg() { psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$PG_PORT" -U postgres -d kivdb "$@"; }
pg >/dev/null <<'SQL'
CREATE SCHEMA inv;
CREATE TABLE customer (id serial PRIMARY KEY, name varchar(40) NOT NULL,
                       credit numeric(10,2) CHECK (credit >= 0));
CREATE TABLE inv.orders (id bigint PRIMARY KEY, customer_id integer NOT NULL REFERENCES customer(id),
                         note text, placed date DEFAULT '2024-01-01');
CREATE SEQUENCE inv.order_no OWNED BY inv.orders.id;
CREATE UNIQUE INDEX customer_name ON customer (name);
CREATE VIEW customer_orders AS
    SELECT c.name, o.id AS order_id FROM customer c LEFT JOIN inv.orders o ON o.customer_id = c.id;
CREATE TABLE inv.line (order_id bigint REFERENCES inv.orders(id) DEFERRABLE INITIALLY DEFERRED,
                       qty integer);
COMMENT ON TABLE customer IS 'who buys';
COMMENT ON COLUMN inv.orders.note IS 'free text';
INSERT INTO customer (name, credit) SELECT 'c' || g, g * 0.25 FROM generate_series(1, 100) g;
INSERT INTO customer (name, credit) VALUES (E'tab\there, quote''s', NULL);
INSERT INTO inv.orders
    SELECT g, 1 + g % 101, CASE WHEN g % 7 = 0 THEN NULL ELSE E'n\\' || g END,
           date '2024-01-01' + g % 300
    FROM generate_series(1, 10000) g;
SELECT setval('inv.order_no', 10000);
INSERT INTO inv.line SELECT g, g FROM generate_series(1, 20) g;
SQL
PGPASSWORD= pg_dump -h 127.0.0.1 -p "$PG_PORT" -U postgres kivdb >"$WORK/plain.sql" ||
    fail "pg_dump of PostgreSQL"
PGPASSWORD= pg_dump -h 127.0.0.1 -p "$PG_PORT" -U postgres -Fc -f "$WORK/custom.dump" kivdb ||
    fail "pg_dump -Fc of PostgreSQL"

checks=(
    "SELECT id, name, credit FROM customer ORDER BY id"
    "SELECT id, customer_id, note, placed FROM inv.orders ORDER BY id"
    "SELECT count(*), count(order_id), min(name), max(order_id) FROM customer_orders"
    "SELECT nextval('inv.order_no'), nextval('customer_id_seq')"
    "SELECT conname, condeferrable, condeferred, pg_get_constraintdef(oid) FROM pg_constraint
     WHERE contype = 'f' ORDER BY 1"
    "SELECT obj_description('customer'::regclass, 'pg_class'),
            col_description('inv.orders'::regclass, 3)"
    "SELECT pg_get_serial_sequence('inv.orders', 'id'), pg_get_serial_sequence('customer', 'id')"
)
# check_server PORT: each check answers on the server at PORT as on PostgreSQL, and the keys
# and CHECK refuse what they refuse there.
check_server() {
    local port=$1 q
    for q in "${checks[@]}"; do
        diff <(pg -At -c "$q") <(run_psql "$port" admin pw disable -X -At -c "$q") >&2 ||
            fail "the restore on $port differs: $q"
    done
    pg -At -c "SELECT setval('inv.order_no', 10000), setval('customer_id_seq', 101)" >/dev/null
    local bad
    for bad in "INSERT INTO inv.orders VALUES (1, 1)" "INSERT INTO inv.orders VALUES (10001, 999)" \
        "INSERT INTO customer (name, credit) VALUES ('neg', -1)" \
        "INSERT INTO customer (name) VALUES ('c1')"; do
        run_psql "$port" admin pw disable -c "$bad" 2>/dev/null && fail "$port took: $bad"
    done
    # The deferred key lets a child wait for its parent until COMMIT, and no longer.
    run_psql "$port" admin pw disable -q -v ON_ERROR_STOP=1 -c "BEGIN" \
        -c "INSERT INTO inv.line VALUES (20001, 1)" -c "INSERT INTO inv.orders VALUES (20001, 1)" \
        -c "COMMIT" || fail "$port: the deferred key did not wait for COMMIT"
    local refused
    refused=$(run_psql "$port" admin pw disable -q -c "BEGIN" \
        -c "INSERT INTO inv.line VALUES (20002, 1)" -c "COMMIT" 2>&1) || true
    [[ $refused == *'violates foreign key constraint "line_order_id_fkey"'* ]] ||
        fail "$port: COMMIT took a dangling child: $refused"
    return 0
}

port=$(free_port)
write_config plain "$port" 'admin_password = pw'
start_server plain
run_psql "$port" admin pw disable -q -v ON_ERROR_STOP=1 -f "$WORK/plain.sql" >/dev/null \
    2>"$WORK/plain_restore.err" || fail "psql -f of PostgreSQL's dump"
[[ -s $WORK/plain_restore.err ]] && fail "psql -f reported: $(cat "$WORK/plain_restore.err")"
check_server "$port"

port=$(free_port)
write_config custom "$port" 'admin_password = pw'
start_server custom
PGPASSWORD=pw pg_restore -h 127.0.0.1 -p "$port" -U admin -d kivdb --exit-on-error \
    "$WORK/custom.dump" 2>"$WORK/custom_restore.err" || fail "pg_restore of PostgreSQL's dump"
[[ -s $WORK/custom_restore.err ]] && fail "pg_restore reported: $(cat "$WORK/custom_restore.err")"
check_server "$port"

echo "ok"
