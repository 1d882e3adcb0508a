"""Runs MERGE, partitioned-table, UPDATE ... FROM / DELETE ... USING and integer-range cases on
QorkivDB and PostgreSQL 15 through psql: each case sets up its tables, runs its statements (both servers must accept or both refuse
each one) and compares the tables afterwards row by row, numbers numerically."""
import re
import subprocess
import sys

T_S = """DROP TABLE IF EXISTS t; DROP TABLE IF EXISTS s;
CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);
CREATE TABLE s (id INTEGER, v TEXT);
INSERT INTO t VALUES (1, 'x'), (2, 'y');
INSERT INTO s VALUES (1, 'a'), (3, 'c');"""

WIDE = """DROP TABLE IF EXISTS t; DROP TABLE IF EXISTS s;
CREATE TABLE t (id INTEGER, a TEXT, b TEXT, n INTEGER);
CREATE TABLE s (id INTEGER, b TEXT, n INTEGER);
INSERT INTO t VALUES (1, 'a1', 'b1', 1), (2, 'a2', 'b2', 2), (3, 'a3', 'b3', 3), (4, 'a4', 'b4', 4);
INSERT INTO s VALUES (1, 'B1', 10), (2, 'B2', 20), (3, 'B3', 30), (5, 'B5', 50), (NULL, 'BN', 60);"""

KEYED = """DROP TABLE IF EXISTS t; DROP TABLE IF EXISTS s;
CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL, n INTEGER CHECK (n > 0));
CREATE TABLE s (id INTEGER, v TEXT, n INTEGER);
INSERT INTO t VALUES (1, 'x', 1), (2, 'y', 2);"""

MERGE_CASES = [
    # (name, setup, statements, tables compared)
    ("example", T_S, ["MERGE INTO t USING s ON (t.id = s.id) WHEN MATCHED THEN UPDATE SET v = s.v "
                      "WHEN NOT MATCHED THEN INSERT VALUES (s.id, s.v)"], ["t"]),
    ("delete before update", WIDE,
     ["MERGE INTO t USING s ON t.id = s.id WHEN MATCHED AND s.n > 15 THEN DELETE "
      "WHEN MATCHED THEN UPDATE SET n = t.n + s.n WHEN NOT MATCHED THEN INSERT VALUES (s.id, 'new', s.b, s.n)"],
     ["t"]),
    ("do nothing", WIDE,
     ["MERGE INTO t tt USING s ss ON tt.id = ss.id WHEN MATCHED AND ss.n = 20 THEN DO NOTHING "
      "WHEN MATCHED THEN UPDATE SET b = ss.b WHEN NOT MATCHED AND ss.id IS NULL THEN DO NOTHING "
      "WHEN NOT MATCHED THEN INSERT (id, n) VALUES (ss.id, ss.n)"], ["t"]),
    ("insert column list and another column", WIDE,
     ["MERGE INTO t USING s ON t.id = s.id WHEN MATCHED THEN UPDATE SET a = s.b, n = s.n * 2 "
      "WHEN NOT MATCHED THEN INSERT (n, id, b) VALUES (s.n, s.id, upper(s.b) || '!')"], ["t"]),
    ("query source with alias", WIDE,
     ["MERGE INTO t AS d USING (SELECT id, n * 3 AS triple FROM s WHERE id IS NOT NULL) AS q "
      "ON d.id = q.id WHEN MATCHED THEN UPDATE SET n = q.triple WHEN NOT MATCHED THEN "
      "INSERT VALUES (q.id, 'q', 'q', q.triple)",
      "MERGE INTO t USING (SELECT id, b FROM s) AS q (k, label) ON t.id = q.k "
      "WHEN MATCHED THEN UPDATE SET a = q.label"], ["t"]),
    ("two-column ON", """DROP TABLE IF EXISTS t; DROP TABLE IF EXISTS s;
CREATE TABLE t (a INTEGER, b TEXT, v INTEGER);
CREATE TABLE s (a INTEGER, b TEXT, v INTEGER);
INSERT INTO t VALUES (1, 'x', 1), (1, 'y', 2), (2, 'x', 3);
INSERT INTO s VALUES (1, 'y', 20), (2, 'y', 30), (2, 'x', 40);""",
     ["MERGE INTO t USING s ON t.a = s.a AND t.b = s.b WHEN MATCHED THEN UPDATE SET v = s.v "
      "WHEN NOT MATCHED THEN INSERT VALUES (s.a, s.b, s.v)"], ["t"]),
    ("NULL keys match nothing", """DROP TABLE IF EXISTS t; DROP TABLE IF EXISTS s;
CREATE TABLE t (id INTEGER, v TEXT);
CREATE TABLE s (id INTEGER, v TEXT);
INSERT INTO t VALUES (NULL, 'tn'), (1, 'x');
INSERT INTO s VALUES (NULL, 'sn'), (1, 'a');""",
     ["MERGE INTO t USING s ON t.id = s.id WHEN MATCHED THEN UPDATE SET v = s.v "
      "WHEN NOT MATCHED THEN INSERT VALUES (s.id, s.v)"], ["t"]),
    ("NUMERIC against INTEGER keys", """DROP TABLE IF EXISTS t; DROP TABLE IF EXISTS s;
CREATE TABLE t (id INTEGER, v TEXT);
CREATE TABLE s (id NUMERIC(10,2), v TEXT);
INSERT INTO t VALUES (1, 'x'), (2, 'y');
INSERT INTO s VALUES (1.00, 'one'), (2.50, 'two and a half');""",
     ["MERGE INTO t USING s ON t.id = s.id WHEN MATCHED THEN UPDATE SET v = s.v "
      "WHEN NOT MATCHED THEN INSERT VALUES (7, s.v)"], ["t"]),
    ("two source rows for one target row", T_S + "\nINSERT INTO s VALUES (1, 'again');",
     ["MERGE INTO t USING s ON t.id = s.id WHEN MATCHED THEN UPDATE SET v = s.v "
      "WHEN NOT MATCHED THEN INSERT VALUES (s.id, s.v)"], ["t"]),
    ("NOT NULL part-way", KEYED + "\nINSERT INTO s VALUES (1, 'a', 5), (3, 'c', 3), (4, NULL, 4);",
     ["MERGE INTO t USING s ON t.id = s.id WHEN MATCHED THEN UPDATE SET v = s.v "
      "WHEN NOT MATCHED THEN INSERT VALUES (s.id, s.v, s.n)"], ["t"]),
    ("CHECK part-way", KEYED + "\nINSERT INTO s VALUES (1, 'a', 5), (2, 'b', -2);",
     ["MERGE INTO t USING s ON t.id = s.id WHEN MATCHED THEN UPDATE SET v = s.v, n = s.n"], ["t"]),
    ("PRIMARY KEY part-way", KEYED + "\nINSERT INTO s VALUES (3, 'c', 3), (4, 'd', 4), (5, 'e', 5);",
     ["MERGE INTO t USING s ON t.id = s.id WHEN NOT MATCHED AND s.id < 5 THEN INSERT VALUES (s.id, s.v, s.n) "
      "WHEN NOT MATCHED THEN INSERT VALUES (1, s.v, s.n)"], ["t"]),
]

PARTS = """DROP TABLE IF EXISTS m; DROP TABLE IF EXISTS l;
CREATE TABLE m (id INTEGER, v TEXT) PARTITION BY RANGE (id);
CREATE TABLE m_low PARTITION OF m FOR VALUES FROM (1) TO (10);
CREATE TABLE m_high PARTITION OF m FOR VALUES FROM (10) TO (100);
CREATE TABLE m_rest PARTITION OF m DEFAULT;
CREATE TABLE l (code TEXT, n INTEGER) PARTITION BY LIST (code);
CREATE TABLE l_ab PARTITION OF l FOR VALUES IN ('a', 'b');
CREATE TABLE l_c PARTITION OF l FOR VALUES IN ('c');
INSERT INTO m VALUES (5, 'five'), (9, 'nine'), (15, 'fifteen'), (250, 'big');
INSERT INTO l VALUES ('a', 1), ('b', 2), ('c', 3);"""

PARTITION_CASES = [
    ("rows through the parent", PARTS,
     ["UPDATE m SET v = v || '!' WHERE id > 8", "DELETE FROM m WHERE id = 5",
      "UPDATE l SET n = n * 10 WHERE code <> 'b'"], ["m", "m_low", "m_high", "m_rest", "l", "l_c"]),
    ("key update moves the row", PARTS,
     ["UPDATE m SET id = id + 10 WHERE id = 9", "UPDATE m SET id = 500 WHERE id = 15",
      "UPDATE l SET code = 'c' WHERE code = 'a'"], ["m", "m_low", "m_high", "m_rest", "l", "l_ab", "l_c"]),
    ("merge into a partitioned table", PARTS + """
DROP TABLE IF EXISTS s; CREATE TABLE s (id INTEGER, v TEXT);
INSERT INTO s VALUES (5, 'FIVE'), (15, 'FIFTEEN'), (42, 'new'), (-3, 'neg');""",
     ["MERGE INTO m USING s ON m.id = s.id WHEN MATCHED THEN UPDATE SET v = s.v "
      "WHEN NOT MATCHED THEN INSERT VALUES (s.id, s.v)"], ["m", "m_low", "m_high", "m_rest"]),
    ("truncate and drop", PARTS, ["TRUNCATE m"], ["m", "m_low", "l"]),
]

TAG = re.compile(r"^(INSERT|UPDATE|DELETE) [0-9 ]+$")

RETURNING = [
    "INSERT INTO m VALUES (7, 'seven'), (70, 'seventy') RETURNING id, v",
    "UPDATE m SET v = 'x' WHERE id >= 15 RETURNING id, v",
    "DELETE FROM m WHERE id < 10 RETURNING id",
]

# Integer ranges: the answer (rows or the first line of the error) must read the same on both,
# and an UPDATE refused for range leaves the row as it was.
RANGES = """DROP TABLE IF EXISTS r;
CREATE TABLE r (a INTEGER, b SMALLINT, c BIGINT);
INSERT INTO r VALUES (1, 1, 1);"""
RANGE_ANSWERS = [
    "SELECT 2147483647 + 1",
    "SELECT 2147483647::int4 + 1",
    "SELECT 2147483648 + 1",
    "SELECT 9223372036854775807 + 1",
    "SELECT -32768::int2 - 1::int2",
    "UPDATE r SET a = 3000000000",
    "UPDATE r SET b = 40000",
    "UPDATE r SET a = a + 2147483647",
    "UPDATE r SET a = '3000000000'",
    "UPDATE r SET c = c + 9223372036854775807",
]


# UPDATE ... FROM, DELETE ... USING and subqueries in UPDATE / DELETE over a small shop: each
# answer (rows and tag, or the error's SQLSTATE) must read the same, then the tables.
SHOP = """DROP TABLE IF EXISTS customers; DROP TABLE IF EXISTS orders;
DROP TABLE IF EXISTS order_items; DROP TABLE IF EXISTS products;
CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT, tier TEXT);
CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER, total NUMERIC(10,2), status TEXT);
CREATE TABLE order_items (order_id INTEGER, product_id INTEGER, qty INTEGER);
CREATE TABLE products (id INTEGER PRIMARY KEY, name TEXT, stock INTEGER);
INSERT INTO customers VALUES (1, 'ann', 'gold'), (2, 'bob', 'basic'), (3, 'cy', NULL);
INSERT INTO orders VALUES (10, 1, 5.00, 'new'), (11, 2, 7.50, 'new'), (12, 1, 0, 'new'), (13, 9, 1.25, 'new');
INSERT INTO order_items VALUES (10, 100, 2), (10, 101, 1), (11, 100, 5), (13, 102, 4);
INSERT INTO products VALUES (100, 'pen', 0), (101, 'ink', 0), (102, 'pad', 0), (103, 'cap', 0);"""

SHOP_ANSWERS = [
    "UPDATE orders o SET status = c.tier FROM customers c WHERE o.customer_id = c.id "
    "RETURNING o.id, c.name, status",
    "UPDATE orders AS o SET total = o.total + 1 FROM customers AS c, order_items i "
    "WHERE o.customer_id = c.id AND i.order_id = o.id AND c.tier IS NOT NULL",
    "UPDATE orders SET total = x.n FROM (SELECT order_id, sum(qty) AS n FROM order_items "
    "GROUP BY order_id) AS x WHERE orders.id = x.order_id RETURNING *",
    "WITH sums AS (SELECT product_id, sum(qty) AS q FROM order_items GROUP BY product_id) "
    "UPDATE products p SET stock = sums.q FROM sums WHERE sums.product_id = p.id RETURNING p.name, stock",
    "UPDATE orders SET status = 'big' FROM customers c JOIN order_items i ON i.order_id = 10 "
    "WHERE orders.customer_id = c.id AND c.tier = 'gold' AND orders.id = i.order_id",
    "UPDATE products p SET stock = (SELECT sum(qty) FROM order_items i WHERE i.product_id = p.id) "
    "RETURNING id, stock",
    "UPDATE products SET stock = (SELECT count(*) FROM order_items "
    "WHERE order_items.product_id = products.id) RETURNING id, stock",
    "UPDATE products SET name = upper(name) WHERE id > ALL (SELECT product_id FROM order_items "
    "WHERE qty > 1) RETURNING id, name",
    "UPDATE products SET stock = stock + 1 WHERE id = ANY (SELECT product_id FROM order_items)",
    "UPDATE orders SET status = name FROM customers WHERE customer_id = id",
    "UPDATE orders SET status = c.nope FROM customers c WHERE customer_id = c.id",
    "UPDATE orders o SET status = 'q' FROM customers c WHERE o.customer_id = c.id AND c.id = 99",
    "DELETE FROM orders o USING customers c WHERE o.customer_id = c.id AND c.tier = 'basic' "
    "RETURNING o.id, c.name",
    "DELETE FROM orders o WHERE NOT EXISTS (SELECT 1 FROM order_items i WHERE i.order_id = o.id) "
    "RETURNING id",
    "DELETE FROM products WHERE id <> ALL (SELECT product_id FROM order_items) RETURNING name",
    "DELETE FROM order_items i USING orders o, customers c "
    "WHERE i.order_id = o.id AND o.customer_id = c.id AND c.name = 'ann' RETURNING i.qty, c.tier",
    "DELETE FROM orders USING customers RETURNING orders.id, customers.id",
    "SELECT 1 = ANY (SELECT 1 UNION SELECT 2), 3 = ANY (SELECT 1 UNION SELECT NULL), "
    "3 <> ALL (SELECT 1 UNION SELECT NULL), 1 <> ALL (SELECT 1 UNION SELECT NULL), "
    "3 > ALL (SELECT 1 UNION SELECT 2), 2 > SOME (SELECT 1 UNION SELECT 2), "
    "1 = ANY (SELECT 1 WHERE false), 1 = ALL (SELECT 1 WHERE false), NULL::int = ANY (SELECT 1)",
    "SELECT 3 IN (SELECT 1 UNION SELECT NULL), 3 NOT IN (SELECT 1 UNION SELECT NULL), "
    "1 NOT IN (SELECT 1 UNION SELECT NULL), 1 NOT IN (SELECT 1 WHERE false)",
]
SHOP_TABLES = ["customers", "orders", "order_items", "products"]
SQLSTATE = re.compile(r"^ERROR:  ([0-9A-Z]{5}):")


def shop_answer(out):
    """The sorted lines of rows and tag, or the SQLSTATE of the error."""
    if out.returncode != 0:
        code = SQLSTATE.match(out.stderr)
        return code.group(1) if code else out.stderr
    return sorted(normal(c) for c in out.stdout.splitlines())


def run_shop(servers):
    failures = 0
    for port, user in servers:
        setup(port, user, SHOP)
    for sql in SHOP_ANSWERS:
        ours, theirs = (shop_answer(psql(port, user, sql, verbose=True)) for port, user in servers)
        if ours != theirs:
            failures += 1
            print(f"DIFF shop: {sql}\n  qorkivdb:   {ours}\n  postgresql: {theirs}")
    return failures + compare_tables(servers, "shop", SHOP_TABLES)


def psql(port, user, sql, verbose=False):
    env = {"PGPASSWORD": "secret", "PATH": "/usr/bin:/bin"}
    return subprocess.run(
        ["psql", "-X", "-w", "-At", "-F", "|", "-v", "ON_ERROR_STOP=1",
         "-v", f"VERBOSITY={'verbose' if verbose else 'default'}",
         f"host=127.0.0.1 port={port} user={user} dbname=kivdb sslmode=disable", "-c", sql],
        capture_output=True, text=True, env=env)


def rows(port, user, table):
    out = psql(port, user, f"SELECT * FROM {table}")
    if out.returncode != 0:
        raise RuntimeError(f"port {port}: SELECT * FROM {table}\n{out.stderr}")
    return sorted(tuple(normal(c) for c in line.split("|")) for line in out.stdout.splitlines())


def normal(cell):
    try:
        return repr(float(cell))
    except ValueError:
        return cell


def compare_tables(servers, name, tables):
    failures = 0
    for table in tables:
        ours, theirs = (rows(port, user, table) for port, user in servers)
        if ours != theirs:
            failures += 1
            print(f"DIFF {name}: table {table}\n  qorkivdb:   {ours}\n  postgresql: {theirs}")
    return failures


def setup(port, user, text):
    out = psql(port, user, text)
    if out.returncode != 0:
        raise RuntimeError(f"port {port}: {text}\n{out.stderr}")


def run_case(servers, name, fixture, statements, tables):
    failures = 0
    for port, user in servers:
        setup(port, user, fixture)
    for sql in statements:
        outcomes = [psql(port, user, sql) for port, user in servers]
        accepted = [o.returncode == 0 for o in outcomes]
        if accepted[0] != accepted[1]:
            failures += 1
            print(f"DIFF {name}: {sql}\n  qorkivdb: {outcomes[0].stdout}{outcomes[0].stderr}"
                  f"  postgresql: {outcomes[1].stdout}{outcomes[1].stderr}")
    return failures + compare_tables(servers, name, tables)


def returned_rows(out):
    """The rows of a RETURNING answer, without the command tag psql may print after them."""
    if out.returncode != 0:
        return out.stderr
    return sorted(line for line in out.stdout.splitlines() if not TAG.match(line))


def run_returning(servers):
    failures = 0
    for sql in RETURNING:
        ours, theirs = (psql(port, user, sql) for port, user in servers)
        mine = returned_rows(ours)
        peer = returned_rows(theirs)
        if mine != peer:
            failures += 1
            print(f"DIFF returning: {sql}\n  qorkivdb:   {mine}\n  postgresql: {peer}")
    return failures


def answer(out):
    """Rows, or the first line of the error as psql prints it."""
    return out.stdout if out.returncode == 0 else out.stderr.splitlines()[0]


def run_range_answers(servers):
    failures = 0
    for port, user in servers:
        setup(port, user, RANGES)
    for sql in RANGE_ANSWERS:
        ours, theirs = (answer(psql(port, user, sql)) for port, user in servers)
        if ours != theirs:
            failures += 1
            print(f"DIFF ranges: {sql}\n  qorkivdb:   {ours}\n  postgresql: {theirs}")
    ours, theirs = (rows(port, user, "r") for port, user in servers)
    if ours != theirs:
        failures += 1
        print(f"DIFF ranges: table r\n  qorkivdb:   {ours}\n  postgresql: {theirs}")
    return failures


def main():
    servers = [(sys.argv[1], "u"), (sys.argv[2], "postgres")]
    failures = sum(run_case(servers, *case) for case in MERGE_CASES + PARTITION_CASES)
    setup(servers[0][0], "u", PARTS)
    setup(servers[1][0], "postgres", PARTS)
    failures += run_returning(servers)
    failures += run_range_answers(servers)
    failures += run_shop(servers)
    # The tag counts the rows changed, as PostgreSQL's does.
    setup(servers[0][0], "u", T_S)
    out = psql(servers[0][0], "u", MERGE_CASES[0][2][0])
    if out.stdout.strip() != "MERGE 2":
        failures += 1
        print(f"DIFF tag: {out.stdout!r} {out.stderr}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
