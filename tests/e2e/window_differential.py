"""Runs one fixture and a list of queries on QorkivDB and PostgreSQL through psql and compares
the rows value by value: numbers numerically (1e-9 relative), everything else as text."""
import math
import subprocess
import sys

FIXTURE = """
CREATE TABLE emp (id INTEGER, name TEXT, dept TEXT, salary INTEGER, bonus DOUBLE PRECISION,
                  rate NUMERIC(10,2), flag BOOLEAN, dept_id INTEGER);
INSERT INTO emp VALUES
  (1, 'ann', 'eng', 100, 1.5, 1.10, true, 1),
  (2, 'bob', 'eng', 90, NULL, 2.20, false, 1),
  (3, 'cid', 'eng', 90, 2.25, NULL, true, 1),
  (4, 'dee', 'ops', 70, 0.1, 3.30, NULL, 2),
  (5, 'eve', 'ops', NULL, 0.2, 4.40, true, 2),
  (6, 'fay', NULL, 60, 3.5, 5.50, false, 3),
  (7, 'gus', 'ops', 70, NULL, 0.10, true, 2),
  (8, 'hal', 'sales', 50, 9.75, 2.20, false, 4),
  (9, 'ivy', 'sales', 80, 4.5, 7.70, true, 4);
CREATE TABLE dept (id INTEGER, dname TEXT, site_id INTEGER);
INSERT INTO dept VALUES (1, 'Engineering', 10), (2, 'Operations', 20), (3, 'Unknown', 10),
  (4, 'Sales', 30);
CREATE TABLE site (id INTEGER, city TEXT);
INSERT INTO site VALUES (10, 'Oslo'), (20, 'Lima'), (30, 'Oslo');
CREATE TABLE grown (id INTEGER, v INTEGER, label TEXT, rate NUMERIC(6,2));
INSERT INTO grown VALUES (1, 10, 'a', 1.25), (2, NULL, 'b', NULL), (3, 30, NULL, 2.5),
  (4, 40, 'd', 0.75);
ALTER TABLE grown ADD COLUMN extra INTEGER;
INSERT INTO grown VALUES (5, 50, 'e', 3.1, 15), (6, NULL, 'f', 4.2, NULL), (7, 70, 'g', 0.1, 21),
  (8, 30, 'h', 9.99, 24);
"""

QUERIES = [
    "SELECT id, ROW_NUMBER() OVER (ORDER BY salary DESC NULLS LAST, id), RANK() OVER (ORDER BY salary DESC), DENSE_RANK() OVER (ORDER BY salary DESC) FROM emp ORDER BY id",
    "SELECT id, PERCENT_RANK() OVER (PARTITION BY dept ORDER BY salary), CUME_DIST() OVER (PARTITION BY dept ORDER BY salary) FROM emp ORDER BY id",
    "SELECT id, NTILE(4) OVER (ORDER BY id), NTILE(2) OVER (PARTITION BY dept ORDER BY id) FROM emp ORDER BY id",
    "SELECT id, LAG(salary) OVER (ORDER BY id), LEAD(salary, 2, -1) OVER (ORDER BY id), LAG(name, -1) OVER (ORDER BY id), LEAD(salary, -2) OVER (PARTITION BY dept ORDER BY id) FROM emp ORDER BY id",
    "SELECT id, FIRST_VALUE(name) OVER (PARTITION BY dept ORDER BY salary DESC, id), LAST_VALUE(name) OVER (PARTITION BY dept ORDER BY salary DESC), NTH_VALUE(name, 2) OVER (PARTITION BY dept ORDER BY id) FROM emp ORDER BY id",
    "SELECT id, SUM(salary) OVER (ORDER BY salary), COUNT(salary) OVER (ORDER BY salary), COUNT(*) OVER (ORDER BY salary), AVG(bonus) OVER (ORDER BY salary) FROM emp ORDER BY id",
    "SELECT id, SUM(salary) OVER (PARTITION BY dept), MIN(name) OVER (PARTITION BY dept), MAX(bonus) OVER (PARTITION BY dept), SUM(rate) OVER (PARTITION BY dept) FROM emp ORDER BY id",
    "SELECT id, AVG(salary) OVER (ORDER BY id ROWS BETWEEN 2 PRECEDING AND CURRENT ROW), MIN(salary) OVER (ORDER BY id ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING), MAX(salary) OVER (ORDER BY id ROWS BETWEEN CURRENT ROW AND 2 FOLLOWING) FROM emp ORDER BY id",
    "SELECT id, SUM(bonus) OVER (ORDER BY id ROWS BETWEEN 3 PRECEDING AND 1 PRECEDING), COUNT(bonus) OVER (ORDER BY id ROWS BETWEEN 1 FOLLOWING AND UNBOUNDED FOLLOWING), FIRST_VALUE(id) OVER (ORDER BY id ROWS BETWEEN 2 FOLLOWING AND 3 FOLLOWING) FROM emp ORDER BY id",
    "SELECT id, SUM(salary) OVER (ORDER BY dept RANGE BETWEEN CURRENT ROW AND UNBOUNDED FOLLOWING), LAST_VALUE(id) OVER (ORDER BY dept NULLS FIRST RANGE BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING) FROM emp ORDER BY id",
    "SELECT id, SUM(extra) OVER (ORDER BY id ROWS BETWEEN 1 PRECEDING AND CURRENT ROW), AVG(extra) OVER (ORDER BY v), COUNT(extra) OVER (ORDER BY id), AVG(rate) OVER (ORDER BY id ROWS BETWEEN 2 PRECEDING AND CURRENT ROW), SUM(v) OVER (ORDER BY v RANGE BETWEEN CURRENT ROW AND UNBOUNDED FOLLOWING), LAG(label, 3) OVER (ORDER BY id), CUME_DIST() OVER (ORDER BY extra) FROM grown ORDER BY id",
    "SELECT id, salary * 100 / SUM(salary) OVER (PARTITION BY dept) AS share, ROW_NUMBER() OVER w, SUM(salary) OVER (w ROWS BETWEEN 1 PRECEDING AND CURRENT ROW) FROM emp WINDOW w AS (ORDER BY id) ORDER BY id",
    "SELECT dept, SUM(salary), RANK() OVER (ORDER BY SUM(salary) DESC NULLS LAST) FROM emp GROUP BY dept ORDER BY dept",
    "SELECT DISTINCT dept, COUNT(*) OVER (PARTITION BY dept) FROM emp ORDER BY dept LIMIT 3",
    "SELECT e.name, d.dname, s.city, RANK() OVER (PARTITION BY s.city ORDER BY e.salary DESC NULLS LAST), SUM(e.salary) OVER (PARTITION BY d.dname) FROM emp e JOIN dept d ON e.dept_id = d.id JOIN site s ON d.site_id = s.id ORDER BY e.id",
    "SELECT e.id, ROW_NUMBER() OVER (ORDER BY e.id) FROM emp e JOIN dept d ON e.dept_id = d.id ORDER BY e.id DESC LIMIT 3",
    "SELECT VARIANCE(salary), STDDEV(salary), VAR_POP(salary), STDDEV_POP(salary), VAR_SAMP(bonus), STDDEV_SAMP(bonus), VARIANCE(rate) FROM emp",
    "SELECT dept, PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY salary), PERCENTILE_DISC(0.5) WITHIN GROUP (ORDER BY salary), PERCENTILE_CONT(0.3) WITHIN GROUP (ORDER BY bonus DESC), PERCENTILE_DISC(0.9) WITHIN GROUP (ORDER BY rate) FROM emp GROUP BY dept ORDER BY dept",
    "SELECT MODE() WITHIN GROUP (ORDER BY salary), MODE() WITHIN GROUP (ORDER BY rate), MODE() WITHIN GROUP (ORDER BY dept) FROM emp",
    "SELECT dept, BOOL_AND(flag), BOOL_OR(flag), BIT_AND(salary), BIT_OR(salary) FROM emp GROUP BY dept ORDER BY dept",
    "SELECT dept, JSON_AGG(name ORDER BY id), JSON_AGG(bonus ORDER BY id), JSONB_AGG(flag ORDER BY id), JSON_AGG(salary ORDER BY id) FROM emp WHERE dept IS NOT NULL GROUP BY dept ORDER BY dept",
]


def run(port, user, sql):
    env = {"PGPASSWORD": "secret", "PATH": "/usr/bin:/bin"}
    out = subprocess.run(
        ["psql", "-X", "-w", "-At", "-F", "\x1f", "-v", "ON_ERROR_STOP=1",
         f"host=127.0.0.1 port={port} user={user} dbname=kivdb sslmode=disable", "-c", sql],
        capture_output=True, text=True, env=env)
    if out.returncode != 0:
        raise RuntimeError(f"port {port}: {sql}\n{out.stderr}")
    return [line.split("\x1f") for line in out.stdout.splitlines()]


def same_cell(a, b):
    if a == b:
        return True
    try:
        x, y = float(a), float(b)
    except ValueError:
        return a.replace(" ", "") == b.replace(" ", "")  # JSON layout: ", " and ": "
    return math.isclose(x, y, rel_tol=1e-9, abs_tol=1e-12)


def main():
    qport, pport = sys.argv[1], sys.argv[2]
    for statement in FIXTURE.split(";"):
        if statement.strip():
            run(qport, "u", statement)
            run(pport, "postgres", statement)
    failures = 0
    for sql in QUERIES:
        ours, theirs = run(qport, "u", sql), run(pport, "postgres", sql)
        same = len(ours) == len(theirs) and all(
            len(r) == len(s) and all(same_cell(a, b) for a, b in zip(r, s))
            for r, s in zip(ours, theirs))
        if not same:
            failures += 1
            print(f"DIFF: {sql}\n  qorkivdb:   {ours}\n  postgresql: {theirs}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
