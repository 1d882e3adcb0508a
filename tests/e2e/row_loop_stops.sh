#!/usr/bin/env bash
# Statements whose rows each take long (a message signed per row, in UPDATE, RETURNING,
# projections, aggregates, window functions, sorts and INSERT ... SELECT) end within about a
# second of statement_timeout, pg_cancel_backend and pg_terminate_backend, driven through psql,
# and leave every row and key as it was; a DELETE that foreign keys refuse answers 23503.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config rows "$port" 'admin_password = pw'
start_server rows
conn="host=127.0.0.1 port=$port user=admin dbname=kivdb sslmode=disable"
q() { PGPASSWORD=pw psql -X -w -q -t -A -v ON_ERROR_STOP=1 -v VERBOSITY=verbose "$conn" "$@"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# Room for the sanitizer build on a loaded machine: this checks that statements stop, not how
# fast.
slack_ms=${ROW_STOP_SLACK_MS:-4000}

q -c "CREATE TABLE products (prod_id integer PRIMARY KEY, price numeric(10,2))" \
    -c "INSERT INTO products SELECT g, g % 100 FROM generate_series(1, 12000) g" \
    -c "CREATE TABLE order_items (item_id integer PRIMARY KEY,
            prod_id integer REFERENCES products (prod_id), qty integer)" \
    -c "INSERT INTO order_items SELECT g, 1 + g % 12000, g % 7 FROM generate_series(1, 60000) g" \
    -c "CREATE TABLE orders (order_id integer PRIMARY KEY, note text)" \
    -c "INSERT INTO orders SELECT g, NULL FROM generate_series(1, 12000) g" || fail "setup"
fingerprint() {
    q -c "SELECT (SELECT count(*) || '/' || sum(prod_id) FROM products) || ' ' ||
                 (SELECT count(*) || '/' || sum(prod_id) FROM order_items) || ' ' ||
                 (SELECT count(*) || '/' || count(note) FROM orders)"
}
before=$(fingerprint)

# The refused DELETE: every product is referenced. Its time is printed, not asserted (the bench
# measures it); a generous timeout leaves room for the sanitizer build on a loaded machine.
started=$(now_ms)
out=$(q -c "SET statement_timeout = 60000" -c "BEGIN" \
    -c "DELETE FROM products WHERE true RETURNING prod_id" 2>&1) && fail "the DELETE ran: $out"
took=$(($(now_ms) - started))
[[ $out == *"ERROR:  23503: update or delete on table \"products\" violates foreign key constraint"* ]] ||
    fail "the refused DELETE said: $out"
echo "refused DELETE: $took ms"

# Each statement would run for many seconds; statement_timeout cuts it.
statements=(
    "UPDATE orders SET note = dilithium3_sign('m' || order_id) RETURNING order_id, length(note)"
    "SELECT order_id, dilithium3_sign('m' || order_id) FROM orders"
    "SELECT max(dilithium3_sign('m' || order_id)) FROM orders"
    "SELECT row_number() OVER (ORDER BY dilithium3_sign('m' || order_id)) FROM orders"
    "SELECT order_id FROM orders ORDER BY dilithium3_sign('m' || order_id) LIMIT 1"
    "DELETE FROM orders WHERE dilithium3_sign('m' || order_id) IS NOT NULL RETURNING order_id"
    "INSERT INTO orders SELECT order_id + 100000, dilithium3_sign('m' || order_id) FROM orders"
)
for statement in "${statements[@]}"; do
    started=$(now_ms)
    out=$(q -c "SET statement_timeout = 1000" -c "$statement" 2>&1) && fail "not cut: $statement"
    took=$(($(now_ms) - started))
    [[ $out == *"ERROR:  57014: canceling statement due to statement timeout"* ]] ||
        fail "$statement said: $out"
    ((took < 1000 + slack_ms)) || fail "$statement ran $took ms past a 1 s statement_timeout"
    echo "timeout: $took ms: $statement"
done

# pg_cancel_backend and pg_terminate_backend from another session, a second into the statement.
# Session ids are never reused: the next session's is one more than this one's.
stop_from_outside() {
    local how=$1 statement=$2 expected=$3 target
    target=$(($(q -c 'SELECT pg_backend_pid()') + 1))
    q -c "$statement" >"$WORK/stopped.out" 2>&1 &
    local pid=$!
    sleep 1
    [[ $(q -c "SELECT $how($target)") == t ]] || fail "$how($target) found no session"
    started=$(now_ms)
    wait "$pid" && fail "$how did not stop: $statement"
    took=$(($(now_ms) - started))
    grep -q -- "$expected" "$WORK/stopped.out" || fail "$how: $(cat "$WORK/stopped.out")"
    ((took < slack_ms)) || fail "$how took $took ms to stop: $statement"
    echo "$how: $took ms: $statement"
}
stop_from_outside pg_cancel_backend "UPDATE orders SET note = dilithium3_sign('m' || order_id) RETURNING order_id" \
    "57014: canceling statement due to user request"
stop_from_outside pg_cancel_backend "SELECT dilithium3_sign('m' || order_id) FROM orders" \
    "57014: canceling statement due to user request"
stop_from_outside pg_terminate_backend "UPDATE orders SET note = dilithium3_sign('m' || order_id)" \
    "FATAL:  57P01: terminating connection due to administrator command"

# Nothing changed, and the keys still find their rows and refuse duplicates.
after=$(fingerprint)
[[ $after == "$before" ]] || fail "the stopped statements changed the tables: $before -> $after"
[[ $(q -c "SELECT note IS NULL FROM orders WHERE order_id = 777") == t ]] || fail "order 777"
[[ $(q -c "SELECT count(*) FROM orders WHERE order_id > 100000") == 0 ]] || fail "inserted rows kept"
out=$(q -c "INSERT INTO orders VALUES (777, 'again')" 2>&1) && fail "a duplicate key was taken"
[[ $out == *"23505"* ]] || fail "the duplicate said: $out"
echo "ok"
