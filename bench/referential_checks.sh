#!/usr/bin/env bash
# Foreign-key checks and actions of DELETE and UPDATE over a referenced table of PRODUCTS rows
# (10,000 by default) and a referencing one of ITEMS rows (50,000), on QorkivDB (Release build)
# and a throw-away PostgreSQL 15 side by side: a DELETE refused because every row is referenced
# (23503), and DELETEs and key UPDATEs of every referenced row under CASCADE and SET NULL, each in
# a transaction rolled back afterwards. CHILD_INDEX=1 indexes the referencing column on both.
# Prints each time (best of REPEAT, three by default) and the ratio.
# Not a test: run it by hand (`bench/referential_checks.sh`) after `make release`.
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/tests/e2e/lib.sh" "${SERVER_BIN:-$ROOT/build/release/server/qorkivdb-server}"
[[ -x $SERVER_BIN ]] || { echo "no $SERVER_BIN: run 'make release' first" >&2; exit 1; }
PRODUCTS=${PRODUCTS:-10000}
ITEMS=${ITEMS:-50000}
REPEAT=${REPEAT:-3}
CHILD_INDEX=${CHILD_INDEX:-0}

port=$(free_port)
write_config bench "$port" 'admin_password = bench' 'require_auth = off'
start_server bench
start_postgres

python3 - "$port" "$PG_PORT" "$PRODUCTS" "$ITEMS" "$REPEAT" "$CHILD_INDEX" <<'PY'
import subprocess, sys, time

qport, pport = sys.argv[1], sys.argv[2]
products, items, repeat, child_index = (int(a) for a in sys.argv[3:7])

def psql(port, user, sql, may_fail=False):
    env = {"PGPASSWORD": "bench", "PATH": "/usr/bin:/bin"}
    done = subprocess.run(["psql", "-X", "-w", "-q", "-o", "/dev/null", "-v", "ON_ERROR_STOP=1",
                           f"host=127.0.0.1 port={port} user={user} dbname=kivdb sslmode=disable",
                           "-c", sql], env=env, capture_output=True, text=True)
    if done.returncode != 0 and not may_fail:
        sys.exit(f"{sql}: {done.stderr}")
    return done.stderr

ACTIONS = {"refused": "", "cascade": "ON DELETE CASCADE ON UPDATE CASCADE",
           "set_null": "ON DELETE SET NULL ON UPDATE SET NULL"}

def setup(action):
    index = "CREATE INDEX items_prod ON items (prod_id);" if child_index else ""
    return ("DROP TABLE IF EXISTS items; DROP TABLE IF EXISTS products; "
            "CREATE TABLE products (prod_id integer PRIMARY KEY, price numeric(10,2)); "
            f"INSERT INTO products SELECT g, g % 100 FROM generate_series(1, {products}) g; "
            "CREATE TABLE items (item_id integer PRIMARY KEY, "
            f"prod_id integer REFERENCES products (prod_id) {ACTIONS[action]}, qty integer); "
            f"INSERT INTO items SELECT g, 1 + g % {products}, g % 7 "
            f"FROM generate_series(1, {items}) g; {index}")

CASES = [
    ("refused_delete", "refused", "DELETE FROM products WHERE true RETURNING prod_id", True),
    ("refused_update", "refused", "UPDATE products SET prod_id = prod_id + 1000000", True),
    ("cascade_delete", "cascade", "DELETE FROM products", False),
    ("cascade_update", "cascade", "UPDATE products SET prod_id = prod_id + 1000000", False),
    ("set_null_delete", "set_null", "DELETE FROM products", False),
    ("set_null_update", "set_null", "UPDATE products SET prod_id = prod_id + 1000000", False),
]

targets = {"qorkivdb": (qport, "u"), "postgresql": (pport, "postgres")}

def best(port, user, action, statement, refused):
    psql(port, user, setup(action))
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        said = psql(port, user, f"BEGIN; {statement}; ROLLBACK", may_fail=refused)
        times.append(time.perf_counter() - start)
        if refused and "23503" not in said and "violates foreign key" not in said:
            sys.exit(f"{statement} was not refused: {said}")
    return min(times)

print(f"{'case':<16} {'products':>8} {'items':>6} {'qorkivdb s':>11} {'postgres s':>11} {'ratio':>6}")
for name, action, statement, refused in CASES:
    q = best(*targets["qorkivdb"], action, statement, refused)
    p = best(*targets["postgresql"], action, statement, refused)
    print(f"{name:<16} {products:>8} {items:>6} {q:>11.3f} {p:>11.3f} {q / p:>6.2f}")
PY
