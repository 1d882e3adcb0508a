# sqlsmith, a generator of random queries that reads the server's catalogs to build them, runs
# 2,500 queries on each of two seeds against a server with a few tables: it starts, every query
# is answered (an error is an error, never a dropped connection), at least half of them run,
# and the server neither crashes nor hangs.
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
# Its verbose report ends with the share of its statements that failed: at least half of what
# it builds from the catalogs must run, on each seed.
for seed in 73 11; do
    timeout 2000 sqlsmith --target="host=127.0.0.1 port=$port user=admin password=pw dbname=kivdb sslmode=disable" \
        --max-queries=2500 --seed=$seed --verbose >"$WORK/sqlsmith.out" 2>&1 || {
        tail -40 "$WORK/sqlsmith.out" >&2
        fail "sqlsmith ended early (seed $seed)"
    }
    rate=$(grep -o 'error rate: [0-9.]*' "$WORK/sqlsmith.out" | tail -1 | cut -d' ' -f3)
    [[ -n $rate ]] || fail "no error rate in sqlsmith's report (seed $seed)"
    ran=$(python3 -c "print(f'{1 - $rate:.3f}')")
    echo "seed $seed: $ran of sqlsmith's statements ran"
    python3 -c "import sys; sys.exit(0 if 1 - $rate >= 0.5 else 1)" || {
        grep -P '^\d+\tERROR' "$WORK/sqlsmith.out" | sort -rn | head -20 >&2
        fail "fewer than half of sqlsmith's statements ran (seed $seed)"
    }
done
kill -0 "$server" 2>/dev/null || fail "the server is gone"
[[ $(run_psql "$port" admin pw disable -At -c "SELECT count(*) FROM customer") == 3 ]] ||
    fail "the server no longer answers"
echo "ok"
