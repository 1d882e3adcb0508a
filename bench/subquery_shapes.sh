#!/usr/bin/env bash
# The query shapes ORMs send (EXISTS / NOT EXISTS / scalar / IN subqueries correlated with the
# outer row), a MERGE of 10,000 rows into 10,000, joins that need no or few rows (a constant-false
# join, LIMIT and EXISTS over a cross join of two 100,000-row tables), the generator's query
# of tests/e2e/subquery_speed_differential.py, joins of 200,000 rows to 1,000 whose ON holds
# a condition on one side (alone, beside an equality, on a LEFT JOIN's inner side), and joins a
# LIMIT or a condition no row can change settles, on QorkivDB (Release build) and a throw-away
# PostgreSQL 15 side by side, with an earlier build beside them when BASELINE_BIN names one.
# Each statement runs three times in one psql session (statement_timeout 60 s); the median of
# psql's \timing is printed with the ratio to PostgreSQL, and whether the answers are equal.
# Not a test: run it by hand (`bench/subquery_shapes.sh`) after `make release`.
source "$(dirname "$0")/beside_postgres.sh"
start_postgres

python3 - "$port" "$PG_PORT" "$base_port" "$ROOT" <<'PY'
import re, statistics, subprocess, sys

qport, pport, bport, root = sys.argv[1:5]
sys.path.insert(0, f"{root}/tests/e2e")
from subquery_speed_differential import GENERATED, SETUP as GENERATED_SETUP

SETUP = """
CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO customers SELECT g, 'c' || g FROM generate_series(1, 2000) g;
CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER, placed DATE);
INSERT INTO orders SELECT g, (g * 7919) % 2000 + 1, DATE '2026-01-01' + (g % 330)
  FROM generate_series(1, 20000) g;
CREATE INDEX orders_customer ON orders (customer_id);
CREATE TABLE items (id INTEGER PRIMARY KEY, order_id INTEGER, sku TEXT, qty INTEGER);
INSERT INTO items SELECT g, (g * 7307) % 20000 + 1, 'sku' || (g % 997), g % 9 + 1
  FROM generate_series(1, 100000) g;
CREATE INDEX items_order ON items (order_id);
CREATE TABLE wide_a (a INTEGER);
INSERT INTO wide_a SELECT g FROM generate_series(1, 100000) g;
CREATE TABLE wide_b (b INTEGER);
INSERT INTO wide_b SELECT g FROM generate_series(1, 100000) g;
CREATE TABLE merge_target (id INTEGER PRIMARY KEY, v INTEGER);
INSERT INTO merge_target SELECT g, g FROM generate_series(1, 10000) g;
CREATE TABLE merge_source (id INTEGER PRIMARY KEY, v INTEGER);
INSERT INTO merge_source SELECT g * 2, g FROM generate_series(1, 10000) g;
CREATE TABLE big AS SELECT g AS id, g % 1000 AS v FROM generate_series(1, 200000) g;
CREATE TABLE small AS SELECT g AS id, g % 1000 AS score FROM generate_series(1, 1000) g;
CREATE TABLE o AS SELECT g AS id, g % 20000 + 1 AS cid, (g * 37) % 1000 AS amt
  FROM generate_series(1, 300000) g;
CREATE TABLE c AS SELECT g AS id, g % 1000 AS score FROM generate_series(1, 20000) g;
CREATE TABLE t AS SELECT g AS v FROM generate_series(1, 10) g;
CREATE TABLE many AS SELECT g AS id, g % 1500 + 1 AS fid FROM generate_series(1, 150000) g;
CREATE TABLE few AS SELECT g AS id, g % 7 AS w FROM generate_series(1, 1500) g;
"""

QUERIES = {
    "exists_join": "SELECT count(*) FROM customers c WHERE EXISTS (SELECT 1 FROM orders o "
                   "JOIN items i ON i.order_id = o.id WHERE o.customer_id = c.id "
                   "AND i.sku = 'sku7')",
    "not_exists": "SELECT count(*) FROM customers c WHERE NOT EXISTS (SELECT 1 FROM orders o "
                  "WHERE o.customer_id = c.id AND o.placed > DATE '2026-10-20')",
    "scalar_sum": "SELECT c.id, (SELECT sum(i.qty) FROM orders o JOIN items i "
                  "ON i.order_id = o.id WHERE o.customer_id = c.id) FROM customers c "
                  "ORDER BY 2 DESC NULLS LAST, 1 LIMIT 3",
    "in_subquery": "SELECT count(*) FROM orders o WHERE o.id IN "
                   "(SELECT order_id FROM items WHERE sku = 'sku9')",
    "merge": "MERGE INTO merge_target t USING merge_source s ON t.id = s.id "
             "WHEN MATCHED THEN UPDATE SET v = s.v "
             "WHEN NOT MATCHED THEN INSERT (id, v) VALUES (s.id, s.v)",
    "false_join": "SELECT count(*) FROM wide_a JOIN wide_b ON false",
    "cross_limit": "SELECT a, b FROM wide_a, wide_b LIMIT 5",
    "cross_exists": "SELECT EXISTS (SELECT 1 FROM wide_a, wide_b WHERE a > 99990)",
    "generated": GENERATED,
    "on_left_side": "SELECT count(*) FROM big b JOIN small s ON (b.id < 0)",
    "on_right_side": "SELECT count(*) FROM big b JOIN small s ON (s.id < 0)",
    "on_eq_and_side": "SELECT count(*), sum(s.score) FROM big b JOIN small s "
                      "ON b.v = s.id AND s.score > 990",
    "left_inner_on": "SELECT count(*), count(s.id) FROM big b LEFT JOIN small s "
                     "ON b.v = s.id AND s.id < 10",
    "on_same_side": "SELECT count(*) FROM big b JOIN small s ON (b.id > b.id)",
    # Work a LIMIT or a condition no row can change settles: 300,000 orders by 20,000
    # customers, a cross join under a LIMIT, a RIGHT join under a derived table's LIMIT, a WHERE
    # that is false whatever the row over a derived table with an EXISTS, a comparison with
    # NULL beside a correlated sub-select, a condition on a join's inner table in ON, and a
    # multi-way join one of whose inner joins is ON false.
    "cross_limit_5": "SELECT count(*) FROM (SELECT * FROM o, c LIMIT 5) s",
    "right_limit": "SELECT count(*) FROM (SELECT o.id FROM o RIGHT JOIN c "
                   "ON (o.amt > c.score OR (SELECT max(v) FROM t) > 5) LIMIT 62) s",
    "false_where": "SELECT s.id, c.id FROM (SELECT id, cid FROM o x WHERE EXISTS (SELECT 1 "
                   "FROM c y WHERE y.score > x.amt)) s JOIN c ON c.id = s.cid "
                   "WHERE (s.id IS NULL) AND (false) LIMIT 10",
    "null_compare": "SELECT count(*) FROM c WHERE CAST(NULL AS INT) <= "
                    "(SELECT count(*) FROM o WHERE o.cid = c.id)",
    "inner_on": "SELECT count(*) FROM many a JOIN few b ON (b.w = 3 AND b.id < 40)",
    # A multi-way join with an outer join whose last inner join is ON false: no row at all,
    # without the joins before it being built.
    "false_branch": "SELECT count(*) FROM (SELECT o.id, c.id, x.v FROM o JOIN c ON o.cid = c.id "
                    "LEFT JOIN t x ON x.v = o.amt JOIN c c2 ON false) s",
}
# The MERGE runs inside a transaction rolled back after it, so each run starts alike; its
# answer is the target's state after it.
MERGE_CHECK = "SELECT count(*), sum(v) FROM merge_target"

def psql(port, user, *args, check=True):
    env = {"PGPASSWORD": "bench", "PATH": "/usr/bin:/bin"}
    out = subprocess.run(["psql", "-X", "-w", "-A", "-t", "-v", "ON_ERROR_STOP=1",
                          f"host=127.0.0.1 port={port} user={user} dbname=kivdb sslmode=disable",
                          *args], env=env, capture_output=True, text=True)
    if check and out.returncode != 0:
        sys.exit(f"port {port}: {out.stderr}")
    return out

targets = {"qorkivdb": (qport, "u"), "postgresql": (pport, "postgres")}
if bport != "0":
    targets = {"baseline": (bport, "u"), **targets}
for port, user in targets.values():
    psql(port, user, "-c", SETUP)
    psql(port, user, "-c", GENERATED_SETUP)
    if user == "postgres":
        psql(port, user, "-c", "VACUUM ANALYZE")

def run(port, user, label, sql, runs=3):
    """The median time of `runs` runs, and the answer of the last (its rows or its error)."""
    commands = ["-c", "SET statement_timeout = '60s'", "-c", "\\timing on"]
    for _ in range(runs):
        if label == "merge":
            commands += ["-c", "BEGIN", "-c", sql, "-c", MERGE_CHECK, "-c", "ROLLBACK"]
        else:
            commands += ["-c", sql]
    out = psql(port, user, *commands, check=False)
    times = [float(t) for t in re.findall(r"Time: ([0-9.]+) ms", out.stdout)]
    if label == "merge":
        times = times[1::4]  # the MERGE's own, after BEGIN
    lines = [l for l in out.stdout.splitlines() if l and not l.startswith(("Time:", "SET", "BEGIN",
                                                                             "ROLLBACK", "MERGE"))]
    answer = "\n".join(lines[-len(lines) // runs:]) if lines else ""
    if out.returncode != 0:
        return float("nan"), "ERROR " + out.stderr.strip().splitlines()[-1]
    return statistics.median(times) if times else float("nan"), answer

names = list(targets)
print(f"{'query':<14} " + " ".join(f"{name + ' ms':>15}" for name in names) +
      f" {'ratio':>7} answers")
for label, sql in QUERIES.items():
    results = {name: run(*targets[name], label, sql) for name in names}
    ratio = results["qorkivdb"][0] / results["postgresql"][0]
    same = "equal" if results["qorkivdb"][1] == results["postgresql"][1] else (
        f"DIFFER: {results['qorkivdb'][1][:80]!r} / {results['postgresql'][1][:80]!r}")
    print(f"{label:<14} " + " ".join(f"{results[name][0]:>15.1f}" for name in names) +
          f" {ratio:>7.2f} {same}")
print("ratio = qorkivdb / postgresql (medians of three; lower is faster)")
PY
