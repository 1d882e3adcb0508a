"""Tags, SQLSTATEs and base64 texts of QorkivDB beside PostgreSQL 15's.

Usage: conformance_differential.py KIV_PORT PG_PORT
"""
import sys

import psycopg2

KIV_PORT, PG_PORT = int(sys.argv[1]), int(sys.argv[2])
failures = []


def connect(port, user, password=None):
    conn = psycopg2.connect(host="127.0.0.1", port=port, user=user, password=password,
                            dbname="kivdb", sslmode="disable", connect_timeout=10)
    conn.autocommit = True
    return conn.cursor()


def answer(cur, sql):
    """(tag, rows) of a statement, or (SQLSTATE,) of its failure."""
    try:
        cur.execute(sql)
        rows = cur.fetchall() if cur.description else None
        if rows:
            rows = [tuple(bytes(v) if isinstance(v, memoryview) else v for v in r) for r in rows]
        return cur.statusmessage, rows
    except psycopg2.Error as e:
        return (e.pgcode,)


def check(what, got, want):
    if got != want:
        failures.append("%s: got %r, want %r" % (what, got, want))


kiv = connect(KIV_PORT, "admin", "pw")
pg = connect(PG_PORT, "postgres")

LONG = "0123456789abcdef" * 10  # 160 bytes: PostgreSQL's base64 breaks it into three lines
SAME = [
    "CREATE TABLE pt (id INTEGER, region TEXT) PARTITION BY LIST (region)",
    "CREATE TABLE pt_eu PARTITION OF pt FOR VALUES IN ('eu')",
    "INSERT INTO pt VALUES (1, 'eu') RETURNING id",
    "INSERT INTO pt (id, region) VALUES (2, 'eu'), (3, 'eu') RETURNING id, region",
    "EXPLAIN SELECT * FROM missing_table",
    "EXPLAIN SELECT * FROM missing_table WHERE id = 1",
    "SELECT encode('%s', 'base64')" % LONG,
    "SELECT decode(encode('%s', 'base64'), 'base64')" % LONG,
    "SELECT decode('YWJj ZGVm\nZ2hp\r\n', 'base64')",
    "SELECT decode('YW Jj', 'base64')",
    "SELECT decode('YWJ', 'base64')",
    "SELECT decode('YW*j', 'base64')",
]
for sql in SAME:
    check(sql, answer(kiv, sql), answer(pg, sql))

# Each side reads the other's long base64 text back to the same bytes.
for reader, writer, name in ((kiv, pg, "QorkivDB reads PostgreSQL's"),
                             (pg, kiv, "PostgreSQL reads QorkivDB's")):
    writer.execute("SELECT encode('%s', 'base64')" % LONG)
    text = writer.fetchone()[0]
    reader.execute("SELECT decode(%s, 'base64')", (text,))
    check(name + " base64", bytes(reader.fetchone()[0]), LONG.encode())

# The SHOW forms' own tags: a list counts its rows; one setting answers "SHOW", as PostgreSQL's
# does.
for sql, tag in (("SHOW TABLES", "SHOW {}"),
                 ("SHOW DATABASES", "SHOW {}"),
                 ("SHOW ALL", "SHOW {}"),
                 ("SHOW VELTRA STATUS", "SHOW {}"),
                 ("SHOW veltra_points", "SHOW VELTRA_POINTS"),
                 ("SHOW KIVPOUND", "SHOW KIVPOUND"),
                 ("SHOW server_version", "SHOW")):
    got = answer(kiv, sql)
    check(sql + " tag", got[0], tag.format(len(got[1]) if len(got) > 1 and got[1] else 0))

if failures:
    sys.exit("\n".join(failures))
