# sqlsmith, a generator of random queries that reads the server's catalogs to build them, runs
# 5,000 queries against a server with a few tables: it starts, every query is answered (an
# error is an error, never a dropped connection), and the server neither crashes nor hangs.
source "$(dirname "$0")/lib.sh"

command -v sqlsmith >/dev/null || { echo "sqlsmith not installed"; exit 77; }
port=$(free_port)
write_config main "$port" 'admin_password = pw'
start_server main
server=$LAST_PID
run_psql "$port" admin pw disable -q -v ON_ERROR_STOP=1 <<'SQL' >/dev/null || fail "the tables"
CREATE TABLE customer (id serial PRIMARY KEY, name varchar(40) NOT NULL, credit numeric(10,2),
                       born date, tags text[]);
CREATE TABLE orders (id bigint PRIMARY KEY, customer_id integer REFERENCES customer(id),
                     placed timestamptz, total double precision, paid boolean, note text);
CREATE TABLE event (at timestamp, kind char(3), payload jsonb, amount smallint);
CREATE VIEW big_orders AS SELECT id, total FROM orders WHERE total > 50;
INSERT INTO customer (name, credit, born, tags) VALUES ('ann', 10.5, '1970-05-17', '{a,b}'),
    ('bob', NULL, NULL, NULL), ('cy', -3, '2001-01-01', '{}');
INSERT INTO orders VALUES (1, 1, '2024-03-01 12:00+01', 99.5, true, 'x'),
    (2, 2, NULL, 12, false, NULL), (3, NULL, '2023-12-31 23:59:59Z', NULL, NULL, 'long note');
INSERT INTO event VALUES ('2024-01-01 00:00', 'abc', '{"k": [1, 2]}', 7), (NULL, NULL, NULL, NULL);
SQL

# sqlsmith ends at its limit; a connection it loses ends it early with the loss as its error.
timeout 2000 sqlsmith --target="host=127.0.0.1 port=$port user=admin password=pw dbname=kivdb sslmode=disable" \
    --max-queries=5000 --seed=73 --verbose >"$WORK/sqlsmith.out" 2>&1 || {
    tail -40 "$WORK/sqlsmith.out" >&2
    fail "sqlsmith ended early"
}
kill -0 "$server" 2>/dev/null || fail "the server is gone"
[[ $(run_psql "$port" admin pw disable -At -c "SELECT count(*) FROM customer") == 3 ]] ||
    fail "the server no longer answers"
echo "ok"
