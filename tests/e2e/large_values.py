"""Large values through the PostgreSQL door: a literal of 1.5 MB (simple query, psycopg2), a
COPY row of 20 MB (psycopg2) and a bound parameter of 100 MB (libpq's PQexecParams, through
ctypes), each read back whole.

Usage: large_values.py PORT write|check|touch
"""
import io
import sys

import psycopg2

import libpq_params

PORT, STEP = int(sys.argv[1]), sys.argv[2]
DSN = f"host=127.0.0.1 port={PORT} user=admin password=pw dbname=kivdb sslmode=disable"


def value(size, seed):
    """A text of exactly `size` bytes, multi-byte characters, quotes and backslashes included."""
    unit = f"{seed}: it's ünïcödé 表 \\ text, "
    text = (unit * (size // len(unit.encode()) + 1)).encode()[:size].decode("utf-8", "ignore")
    return text + "x" * (size - len(text.encode()))


VALUES = {1: value(1_500_000, "literal"), 2: value(20_000_000, "copy"),
          3: value(100_000_000, "parameter")}


def bound_insert(row_id, text):
    session = libpq_params.Session(DSN)
    ok, _, message = session.execute("INSERT INTO big VALUES ($1, $2)",
                                     [str(row_id).encode(), text.encode()])
    session.close()
    if not ok:
        sys.exit("bound parameter of 100 MB: " + message)


def check(cur):
    cur.execute("SELECT id, length(t), t FROM big ORDER BY id")
    rows = cur.fetchall()
    got = {row[0]: row for row in rows}
    if sorted(got) != sorted(VALUES):
        sys.exit(f"rows: {sorted(got)}")
    for row_id, text in VALUES.items():
        _, length, stored = got[row_id]
        if length != len(text) or stored != text:
            sys.exit(f"row {row_id}: {length} characters, {len(text)} stored")


conn = psycopg2.connect(DSN)
conn.autocommit = True
cur = conn.cursor()
if STEP == "write":
    cur.execute("CREATE TABLE big (id INT PRIMARY KEY, t TEXT)")
    cur.execute("CREATE TABLE small (id INT)")
    cur.execute("INSERT INTO big VALUES (1, '" + VALUES[1].replace("'", "''") + "')")
    row = "2\t" + VALUES[2].replace("\\", "\\\\") + "\n"
    cur.copy_expert("COPY big (id, t) FROM STDIN", io.StringIO(row))
    bound_insert(3, VALUES[3])
elif STEP == "touch":
    cur.execute("INSERT INTO small VALUES (1)")
check(cur)
