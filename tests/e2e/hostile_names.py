"""Hostile quoted names through CREATE, INSERT, SELECT, UPDATE, DELETE, ALTER, COPY, views,
indexes and the catalogs.

Usage: hostile_names.py PORT create|reread
"""
import io
import sys

import psycopg2

PORT, STEP = int(sys.argv[1]), sys.argv[2]
NAMES = ["T' , 'y", 'a"b', "with space", "dot.ted", "ünï 表", "semi;colon", "paren(x)",
         "select", "--dash", "/*c*/", "x$1", "UPPER"]
COLUMN = 'c,"d. e'

conn = psycopg2.connect(host="127.0.0.1", port=PORT, user="admin", password="pw",
                        dbname="kivdb", sslmode="disable", connect_timeout=10)
conn.autocommit = True
cur = conn.cursor()
failures = []


def quoted(name):
    return '"' + name.replace('"', '""') + '"'


def run(name, what, sql, want=None, args=None):
    try:
        cur.execute(sql, args)
        if want is not None and cur.fetchall() != want:
            cur.execute(sql, args)
            failures.append((name, what, cur.fetchall()))
    except psycopg2.Error as e:
        failures.append((name, what, str(e).strip()))


def copy(name, what, sql, data=None):
    try:
        if data is not None:
            cur.copy_expert(sql, io.StringIO(data))
            return ""
        out = io.StringIO()
        cur.copy_expert(sql, out)
        return out.getvalue()
    except psycopg2.Error as e:
        failures.append((name, what, str(e).strip()))
        return ""


for i, name in enumerate(NAMES):
    t, c = quoted(name), quoted(COLUMN + str(i))
    v, m = quoted("v " + name), quoted("m." + name)
    if STEP == "create":
        run(name, "create", f"CREATE TABLE {t} (id INT PRIMARY KEY, {c} TEXT)")
        run(name, "insert with columns", f"INSERT INTO {t} (id, {c}) VALUES (1, 'a')")
        run(name, "insert", f"INSERT INTO {t} VALUES (2, 'b'), (3, 'c')")
        run(name, "select", f"SELECT {c} FROM {t} WHERE id = 1", [("a",)])
        run(name, "select alias", f"SELECT x.{c} FROM {t} x WHERE x.id = 2", [("b",)])
        run(name, "update", f"UPDATE {t} SET {c} = 'z' WHERE id = 1")
        run(name, "delete", f"DELETE FROM {t} WHERE id = 3")
        run(name, "index", f"CREATE INDEX {quoted('i ' + name)} ON {t} ({c})")
        run(name, "view", f"CREATE VIEW {v} AS SELECT id, {c} FROM {t}")
        run(name, "alter", f"ALTER TABLE {t} ADD COLUMN {quoted('n,' + name)} INT")
        run(name, "rename", f"ALTER TABLE {t} RENAME COLUMN {quoted('n,' + name)} TO {m}")
        copy(name, "copy in", f"COPY {t} (id, {c}) FROM STDIN", "5\tcopied\n")
    run(name, "read back", f"SELECT id, {c}, {m} FROM {t} ORDER BY id",
        [(1, "z", None), (2, "b", None), (5, "copied", None)])
    run(name, "view read", f"SELECT {c} FROM {v} WHERE id = 1", [("z",)])
    if "copied" not in copy(name, "copy out", f"COPY {t} TO STDOUT"):
        failures.append((name, "copy out", "no copied row"))
    run(name, "pg_class", "SELECT count(*) FROM pg_class WHERE relname = %s", [(1,)], (name,))
    run(name, "information_schema",
        "SELECT column_name FROM information_schema.columns WHERE table_name = %s "
        "ORDER BY ordinal_position", [("id",), (COLUMN + str(i),), ("m." + name,)], (name,))

if failures:
    sys.exit("\n".join(repr(f) for f in failures))
