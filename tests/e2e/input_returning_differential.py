"""Interval, UUID input and RETURNING answered as PostgreSQL 15 answers them. Interval texts of
every form PostgreSQL reads (its words, the SQL standard forms, ISO 8601) and texts it refuses,
and UUID texts, go through literals, casts, a column and bound parameters; RETURNING lists of
INSERT, UPDATE and DELETE hold functions over casts, sub-selects, aliases,
stars, qualified names and expressions. Each runs on QorkivDB and PostgreSQL 15 through the
simple and then the extended protocol; the column types, rows, command tags, SQLSTATEs and
messages a client reads must be equal."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pg_values_differential import differ, statement_runs  # noqa: E402

FIXTURE = [
    "CREATE TABLE spans (id INT, v INTERVAL)",
    "CREATE TABLE ids (id INT, u UUID)",
    "CREATE TABLE s (id INT PRIMARY KEY, qty INT, amount NUMERIC(10,2), label TEXT)",
    "INSERT INTO s VALUES (1, 3, 25.50, 'a'), (2, 5, 10.25, 'b'), (3, 7, 1.00, 'c')",
    "CREATE TABLE regions (id INT PRIMARY KEY, name TEXT, tz TEXT)",
    "INSERT INTO regions SELECT g, 'r' || g, 'UTC' FROM generate_series(1, 20) g",
]

# Read by both, or refused by both with the same error.
INTERVALS = [
    "P1D", "PT1H", "P1Y2M3DT4H5M6S", "1-2", "-1-2", "1h30m", "1d2h", "3 4:05:06",
    "-1 2:03:04", "1 millennium", "2 centuries 3 decades", "1 mon 2 days ago", "@ 1 day",
    "1.5 years", "0.1 year", "1.5 mons", "1.5 weeks", "-1.5 days", ".5 hours", "90", "1:30",
    "1:30.5", "1 day 2", "+1:30", "1 hour -30 min", "1 usec 2 msecs 3 secs",
    "10 microseconds", "P0001-02-03T04:05:06", "P00010203T040506", "P1.5Y", "PT1.5S",
    "P-1D", "PT", "P1", "-1 days +02:03:04", "1 year 2 mons -3 days 04:05:06.5",
    "xyz", "5 apples", "", "1 ago", "1 2", "1 day 1 day", "1 wk", "1e5", " P1D", "p1d",
    "P1Y2", "1.5 sec 3 ms", "1-12", "1:99", "2147483648 days", "178956971 years",
]

UUIDS = [
    "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", "A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11",
    "{a0eebc999c0b4ef8bb6d6bb9bd380a11}", "a0ee-bc99-9c0b-4ef8-bb6d-6bb9-bd38-0a11",
    "xyz", "", " a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a1",
    "a0eebc99--9c0b-4ef8-bb6d-6bb9bd380a11", "{a0eebc999c0b4ef8bb6d6bb9bd380a11",
]


def quoted(text):
    return "'" + text.replace("'", "''") + "'"


def input_statements():
    out = []
    for n, text in enumerate(INTERVALS):
        q = quoted(text)
        out += [f"SELECT INTERVAL {q}", f"SELECT {q}::interval", f"SELECT CAST({q} AS INTERVAL)",
                f"INSERT INTO spans VALUES ({n}, {q})", f"SELECT v FROM spans WHERE id = {n}"]
    for n, text in enumerate(UUIDS):
        q = quoted(text)
        out += [f"SELECT {q}::uuid", f"INSERT INTO ids VALUES ({n}, {q})",
                f"SELECT u FROM ids WHERE id = {n}"]
    return out


RETURNING = [
    "UPDATE s SET qty = qty WHERE id = 1 RETURNING round(cast(s.amount as float8))",
    "UPDATE s SET qty = qty WHERE id = 1 RETURNING sqrt(cast(s.qty as float8)) * 2",
    "UPDATE s SET qty = qty WHERE id = 1 RETURNING round(cast(amount AS float8)) AS r",
    "UPDATE s SET qty = qty + 1 WHERE id = 2 "
    "RETURNING id, qty * 2 AS doubled, s.label || '!' AS shout, upper(label)",
    "UPDATE s SET qty = qty + 1 WHERE id = 2 RETURNING *",
    "UPDATE s SET qty = qty + 1 WHERE id = 2 RETURNING s.*, amount / 3",
    "UPDATE s SET qty = qty + 1 WHERE id = 2 RETURNING nosuch",
    "UPDATE s SET qty = qty + 1 WHERE id = 2 RETURNING t.qty",
    "UPDATE s SET qty = qty + 100 WHERE id <= 2 RETURNING id, (SELECT sum(qty) FROM s) AS total, "
    "(SELECT x.qty FROM s x WHERE x.id = s.id) AS before",
    "UPDATE regions SET tz = name WHERE id > 10 "
    "RETURNING id, (SELECT tz FROM regions ORDER BY id LIMIT 1 OFFSET 13)",
    "INSERT INTO s VALUES (4, 9, 2.50, 'd') RETURNING id, amount * 2, cast(amount as int), label",
    "DELETE FROM s WHERE id = 4 RETURNING amount, (SELECT count(*) FROM s) AS n",
    "INSERT INTO s VALUES (2, 1, 1, 'e') ON CONFLICT (id) DO UPDATE SET qty = excluded.qty "
    "RETURNING id, qty, amount",
    "UPDATE s AS x SET qty = 1 WHERE x.id = 3 RETURNING x.id, x.qty + 1 AS next",
    "UPDATE s SET qty = 2 FROM regions r WHERE r.id = s.id AND s.id = 3 "
    "RETURNING s.id, r.name, coalesce(s.label, 'none')",
    "DELETE FROM s WHERE id = 3 RETURNING id, CASE WHEN qty > 1 THEN 'many' ELSE 'one' END",
]

# Text bound to a parameter, read by the type the statement gives it.
BOUND = [(sql, values) for text in INTERVALS[:12] + INTERVALS[-6:]
         for sql, values in (("SELECT $1::interval", [text]),
                             ("INSERT INTO spans VALUES (100, $1)", [text]))]
BOUND += [("SELECT $1::uuid", [text]) for text in UUIDS]
BOUND += [("SELECT v FROM spans WHERE id = 100 ORDER BY v", [])]


def main():
    return differ(FIXTURE, statement_runs(input_statements() + RETURNING, BOUND))


if __name__ == "__main__":
    sys.exit(main())
