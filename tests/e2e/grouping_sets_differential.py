"""Runs one fixture and a list of grouping-set queries on QorkivDB and PostgreSQL through psql
and compares the rows in order: numbers by value, everything else as text. Every query orders
its rows completely, so the order is part of the answer."""
import sys

from psql_peers import Peers

FIXTURE = """
CREATE TABLE sales (id INTEGER, region TEXT, product TEXT, yr INTEGER, qty INTEGER,
                    price NUMERIC(8,2));
INSERT INTO sales VALUES
  (1, 'north', 'apple', 2023, 10, 1.50),
  (2, 'north', 'apple', 2024, 5, 1.75),
  (3, 'north', 'pear', 2023, 7, 2.00),
  (4, 'south', 'apple', 2023, 3, 1.50),
  (5, 'south', 'pear', 2024, NULL, 2.25),
  (6, 'south', NULL, 2024, 4, NULL),
  (7, NULL, 'apple', 2023, 6, 1.60),
  (8, NULL, NULL, NULL, 2, 0.50),
  (9, 'west', 'plum', 2024, 9, 3.10);
CREATE TABLE nothing (a TEXT, b INTEGER);
CREATE TABLE region_names (region TEXT, label TEXT);
INSERT INTO region_names VALUES ('north', 'N'), ('south', 'S'), ('west', 'W');
"""

# NULLS FIRST / GROUPING() in the keys tell a rolled-up NULL from a NULL in the data.
QUERIES = [
    "SELECT region, product, SUM(qty), COUNT(*) FROM sales GROUP BY ROLLUP(region, product) "
    "ORDER BY GROUPING(region), region NULLS FIRST, GROUPING(product), product NULLS FIRST",
    "SELECT region, product, SUM(qty), GROUPING(region, product) AS g FROM sales "
    "GROUP BY CUBE(region, product) ORDER BY g, region NULLS FIRST, product NULLS FIRST",
    "SELECT region, yr, COUNT(qty), MAX(price) FROM sales "
    "GROUP BY GROUPING SETS ((region), (yr), ()) "
    "ORDER BY GROUPING(region), GROUPING(yr), region NULLS FIRST, yr NULLS FIRST",
    "SELECT region, product, yr, SUM(qty) FROM sales GROUP BY region, ROLLUP(product, yr) "
    "ORDER BY region NULLS FIRST, GROUPING(product), product NULLS FIRST, GROUPING(yr), yr",
    "SELECT region, SUM(qty) AS total FROM sales GROUP BY ROLLUP(region) HAVING SUM(qty) > 10 "
    "ORDER BY total DESC",
    "SELECT region, product, COUNT(*) FROM sales GROUP BY CUBE(region, product) "
    "HAVING COUNT(*) >= 2 AND GROUPING(region) = 0 ORDER BY 3 DESC, 1 NULLS FIRST, 2 NULLS FIRST",
    "SELECT region, SUM(qty) FROM sales GROUP BY ROLLUP(region) "
    "ORDER BY SUM(qty) DESC LIMIT 2",
    "SELECT region, SUM(qty) FROM sales GROUP BY ROLLUP(region) "
    "ORDER BY region NULLS LAST, SUM(qty) LIMIT 3 OFFSET 2",
    "SELECT COALESCE(region, 'all') AS r, GROUPING(region) AS g, SUM(price) FROM sales "
    "GROUP BY ROLLUP(region) ORDER BY g, r",
    "SELECT region, product, AVG(qty), MIN(product) FROM sales "
    "GROUP BY GROUPING SETS ((region, product), (region), (product), ()) "
    "ORDER BY GROUPING(region, product), region NULLS FIRST, product NULLS FIRST",
    "SELECT region, product, yr, COUNT(*) FROM sales "
    "GROUP BY ROLLUP((region, product), yr) "
    "ORDER BY GROUPING(region, product, yr), region NULLS FIRST, product NULLS FIRST, yr",
    "SELECT region, yr, SUM(qty) FROM sales GROUP BY GROUPING SETS (ROLLUP(region), CUBE(yr)) "
    "ORDER BY GROUPING(region, yr), region NULLS FIRST, yr NULLS FIRST",
    "SELECT region, COUNT(*) FROM sales GROUP BY GROUPING SETS ((region), (region)) "
    "ORDER BY region NULLS FIRST",
    "SELECT yr % 2 AS parity, SUM(qty) FROM sales GROUP BY ROLLUP(yr % 2) "
    "ORDER BY GROUPING(yr % 2), parity NULLS FIRST",
    "SELECT region, SUM(qty) FROM sales WHERE qty > 4 GROUP BY CUBE(region) "
    "ORDER BY GROUPING(region), region NULLS FIRST",
    "SELECT DISTINCT region FROM sales GROUP BY ROLLUP(region, product) ORDER BY region NULLS FIRST",
    "SELECT a, COUNT(*), SUM(b) FROM nothing GROUP BY ROLLUP(a)",
    "SELECT COUNT(*) FROM nothing GROUP BY GROUPING SETS ((a), ())",
    "SELECT STRING_AGG(product, ',' ORDER BY product), region FROM sales "
    "GROUP BY ROLLUP(region) ORDER BY GROUPING(region), region NULLS FIRST",
    "SELECT n.label, s.product, SUM(s.qty) FROM sales s JOIN region_names n "
    "ON s.region = n.region GROUP BY ROLLUP(n.label, s.product) "
    "ORDER BY GROUPING(n.label, s.product), n.label, s.product NULLS FIRST",
    "SELECT region, GROUPING(region) FROM sales GROUP BY region ORDER BY region NULLS FIRST",
]


def cell(text):
    """A cell as compared: a number by its value (to nine significant digits), else its text."""
    try:
        return f"{float(text):.9g}"
    except ValueError:
        return text


def answer(out):
    """The rows of a psql run (or its error), every cell as compared."""
    if out.returncode != 0:
        return ("error", out.stderr.strip())
    return [[cell(c) for c in line.split("\x1f")] for line in out.stdout.splitlines()]


def main():
    peers = Peers(sys.argv, ["-At", "-F", "\x1f"])
    for statement in FIXTURE.split(";"):
        if statement.strip():
            peers.setup(statement)
    failures = peers.compare(QUERIES, answer)
    print(f"{len(QUERIES)} queries compared, {failures} differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
