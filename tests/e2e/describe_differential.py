#!/usr/bin/env python3
"""Describe of complex reads against the real server and PostgreSQL 15 side by side: the same
parameter types and result columns (names and type OIDs), told without running the statement,
and Execute's rows agree. Usage: describe_differential.py OUR_PORT PG_PORT"""
import sys

from extended_protocol import Session, check, column_types, data_rows, kinds, parameter_types

SCHEMA = (
    "CREATE TABLE customers (id INTEGER PRIMARY KEY, name VARCHAR(40), since DATE)",
    "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER, qty INTEGER, "
    "price NUMERIC(8,2), note TEXT)",
    "CREATE VIEW order_view AS SELECT o.id, c.name, o.price FROM orders o "
    "JOIN customers c ON c.id = o.customer_id",
    "CREATE TABLE payments (customer_id INTEGER, amount NUMERIC(8,2), id INTEGER)",
    "CREATE SEQUENCE describe_seq",
    "CREATE TABLE grids (id INTEGER, small SMALLINT, ia INTEGER[])",
    "INSERT INTO grids VALUES (1, 7, '{{1,2},{3,4}}')",
    "INSERT INTO customers VALUES (1, 'ann', '2020-01-02'), (2, 'bob', '2021-03-04')",
    "INSERT INTO orders VALUES (10, 1, 3, 12.50, 'a'), (11, 1, 1, 2.25, NULL), "
    "(12, 2, 5, 7.00, 'c')",
    "INSERT INTO payments VALUES (1, 5.00, 1), (1, 7.50, 2), (3, 1.25, 3), (NULL, 0.50, 12)",
)

# Each statement and its parameter values for Execute; the rows are compared too.
CASES = (
    ("SELECT o.id, c.name, o.price FROM orders o JOIN customers c ON c.id = o.customer_id "
     "WHERE o.id = $1", ["10"]),
    ("SELECT c.name, count(*), sum(o.qty), max(c.since), min(o.price) FROM orders o "
     "JOIN customers c ON c.id = o.customer_id GROUP BY c.name ORDER BY 1", []),
    ("SELECT * FROM orders o LEFT JOIN customers c ON c.id = o.customer_id WHERE o.id = $1",
     ["11"]),
    ("SELECT c.*, o.qty FROM customers c, orders o WHERE o.customer_id = c.id AND o.id = $1",
     ["12"]),
    ("WITH big AS (SELECT id, qty, price FROM orders WHERE qty > 2) "
     "SELECT id, qty * 2, price FROM big ORDER BY id", []),
    ("SELECT id, price FROM orders UNION ALL SELECT id, 1 FROM customers ORDER BY 1", []),
    ("SELECT id FROM customers INTERSECT SELECT customer_id FROM orders ORDER BY 1", []),
    ("SELECT s.cid, s.total FROM (SELECT customer_id AS cid, sum(qty) AS total FROM orders "
     "GROUP BY customer_id) s WHERE s.cid = $1", ["1"]),
    ("SELECT id, name, price FROM order_view WHERE id = $1", ["12"]),
    ("SELECT 12.50 * 2, 1.5 + 1, 42, 0.1 + 0.2, 'x' || 'y'", []),
    # A quoted literal among date results takes their type; a double rounds as a double.
    ("SELECT CASE WHEN c.id > 1 THEN since ELSE '2020-1-1' END, greatest(since, '2021-1-1'), "
     "round(qty::float8 / 2), TIMESTAMP '2024-05-01 10:00'::date FROM customers c JOIN orders o "
     "ON o.customer_id = c.id ORDER BY o.id", []),
    ("SELECT price * 2, price + 1, qty + 1 FROM orders WHERE id = $1", ["10"]),
    # Catalog relations, table functions and VALUES, described from their definitions.
    ("SELECT relname, relkind, relnamespace FROM pg_catalog.pg_class WHERE relname = 'orders'",
     []),
    ("SELECT n.nspname, c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
     "WHERE c.relname = 'customers'", []),
    ("SELECT g, g * 2 FROM generate_series(1, $1) AS g", ["3"]),
    ("SELECT * FROM generate_series(2, 4) WITH ORDINALITY", []),
    ("VALUES (1, 'a', 2.5), (2, 'b', 3)", []),
    ("VALUES ($1::int, 2.5)", ["7"]),
    ("SELECT * FROM (VALUES (1, 'x'), (2, 'y')) AS v(n, s) WHERE n = $1", ["2"]),
    # Parameters take the type of the expression they meet.
    ("SELECT customer_id, count(*) FROM orders GROUP BY customer_id HAVING count(*) > $1 "
     "ORDER BY 1", ["1"]),
    ("SELECT $1 + qty FROM orders WHERE id = $2", ["5", "10"]),
    ("SELECT id FROM orders WHERE qty BETWEEN $1 AND $2 ORDER BY id", ["1", "3"]),
    ("SELECT id FROM orders WHERE qty NOT BETWEEN $1 AND $2 + 1 ORDER BY id", ["1", "2"]),
    ("SELECT id FROM orders WHERE $1 IN (qty, customer_id) ORDER BY id", ["1"]),
    ("SELECT id FROM orders WHERE qty IN ($1, $2) ORDER BY id", ["1", "5"]),
    ("SELECT id FROM orders ORDER BY id LIMIT $1 OFFSET $2", ["2", "1"]),
    ("SELECT id FROM orders WHERE price > $1 * 2 ORDER BY id", ["3"]),
    ("SELECT id FROM orders WHERE price * qty > $1 ORDER BY id", ["10"]),
    ("SELECT id FROM customers WHERE name = $1", ["ann"]),
    ("SELECT id FROM orders WHERE customer_id IN "
     "(SELECT id FROM customers WHERE since > $1) ORDER BY id", ["2021-01-01"]),
    ("SELECT $1::int + 1, $2::int", ["4", "5"]),
    # A parameter compared with a catalog's name, oid or "char" column takes that type.
    ("SELECT relname FROM pg_class WHERE relname = $1", ["orders"]),
    ("SELECT c.relname, c.relkind FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
     "WHERE n.nspname = $1 AND c.relname IN ($2, $3) AND c.relkind = $4 ORDER BY 1",
     ["public", "orders", "customers", "r"]),
    ("SELECT count(*) FROM pg_class WHERE oid = $1 OR relname LIKE $2", ["0", "nomatch%"]),
    # A numeral meeting a date is a date; a subscript is an integer and reads an element.
    ("SELECT id FROM customers WHERE since = $1 OR since > $2 ORDER BY 1",
     ["20200102", "20210101"]),
    ("SELECT small + $1, ia[$2][1], ia[1][2], ia[1:1][1:2], ('{{1,2},{3,4}}'::int[])[2][1] "
     "FROM grids WHERE small = $3", ["3", "2", "7"]),
    # USING and NATURAL joins show each key once, first; RIGHT and FULL joins merge the keys.
    ("SELECT * FROM orders JOIN payments USING (customer_id) WHERE amount > $1 ORDER BY 2, 7",
     ["1"]),
    ("SELECT * FROM orders o RIGHT JOIN payments p USING (customer_id) ORDER BY p.id, o.id", []),
    ("SELECT * FROM orders o FULL JOIN payments p USING (customer_id, id) ORDER BY 1, 2", []),
    ("SELECT * FROM customers NATURAL JOIN payments ORDER BY 1", []),
    ("SELECT * FROM customers c NATURAL FULL JOIN payments WHERE id > $1 ORDER BY 1", ["1"]),
    ("SELECT p.*, customer_id, o.customer_id, o.* FROM orders o LEFT JOIN payments p "
     "USING (customer_id) WHERE customer_id = $1 ORDER BY o.id, p.id", ["1"]),
)

# Forms PostgreSQL does not have: the description must be what Execute then sends.
OURS_ONLY = (
    ("SELECT id, name, LEVEL FROM emp START WITH boss IS NULL CONNECT BY PRIOR id = boss",
     [("id", 23), ("name", 25), ("LEVEL", 23)]),
    ("SELECT * FROM orders PIVOT (sum(qty) FOR customer_id IN (1 AS one, 2 AS two))",
     [("id", 23), ("price", 1700), ("note", 25), ("one", 20), ("two", 20)]),
    ("SELECT * FROM customers UNPIVOT (val FOR col IN (name))",
     [("id", 23), ("since", 1082), ("col", 25), ("val", 1043)]),
)


def setup(port):
    s = Session(port)
    for statement in SCHEMA:
        s.query(statement)
    return s


def describe(s, sql):
    s.parse(sql, name="d")
    s.describe("S", "d")
    replies = s.sync()
    check("E" not in kinds(replies), f"describe {sql}: {replies}")
    return parameter_types(replies), column_types(replies)


def execute(s, sql, values):
    s.bind(values, statement="d")
    s.execute()
    replies = s.sync()
    check("E" not in kinds(replies), f"execute {sql}: {replies}")
    s.close("S", "d")
    s.sync()
    return data_rows(replies)


def main():
    ours, theirs = setup(int(sys.argv[1])), setup(int(sys.argv[2]))
    for sql, values in CASES:
        mine, expected = describe(ours, sql), describe(theirs, sql)
        check(mine == expected, f"describe {sql}:\n  ours   {mine}\n  theirs {expected}")
        mine_rows, expected_rows = execute(ours, sql, values), execute(theirs, sql, values)
        check(mine_rows == expected_rows,
              f"rows of {sql}:\n  ours   {mine_rows}\n  theirs {expected_rows}")
    ours.query("CREATE TABLE emp (id INTEGER PRIMARY KEY, boss INTEGER, name TEXT)")
    ours.query("INSERT INTO emp VALUES (1, NULL, 'root'), (2, 1, 'kid')")
    for sql, expected in OURS_ONLY:
        _, columns = describe(ours, sql)
        check(columns == expected, f"describe {sql}: {columns}")
        check(execute(ours, sql, []), f"no rows from {sql}")
    # Describing does not run the statement: a sequence read over a join, a catalog relation
    # or a table function is not advanced.
    for sql in ("SELECT nextval('describe_seq'), o.id FROM orders o "
                "JOIN customers c ON c.id = o.customer_id",
                "SELECT nextval('describe_seq'), relname FROM pg_catalog.pg_class",
                "SELECT nextval('describe_seq'), g FROM generate_series(1, 3) AS g"):
        describe(ours, sql)
        ours.close("S", "d")
        ours.sync()
    after = data_rows(ours.query("SELECT nextval('describe_seq')"))
    check(after == [[b"1"]], f"describe advanced the sequence: {after}")
    print("ok")


if __name__ == "__main__":
    main()
