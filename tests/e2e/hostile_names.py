"""Hostile quoted names through CREATE, INSERT, SELECT, UPDATE, DELETE, ALTER, COPY, JOIN,
GROUP BY, ORDER BY, views, indexes and the catalogs.

Usage: hostile_names.py PORT create|reread|mark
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

# Columns whose names hold what a statement's syntax is made of, in tables named the same way:
# each column k of row i holds i * 10 + k.
T, J, V = quoted("t (x) FROM y"), quoted("j;o,i'n"), quoted("v (x) FROM y")
COLS = ["x)y", "(", "p FROM q", "a,b", "semi;colon", 'dq"uote', "it's", "two  blanks"]
Q = [quoted(c) for c in COLS]
if STEP == "create":
    run(T, "create", f"CREATE TABLE {T} (id INT PRIMARY KEY, "
        + ", ".join(q + " INT" for q in Q) + ")")
    rows = ", ".join("(" + ", ".join(str(v) for v in [i] + [i * 10 + k for k in range(len(Q))])
                     + ")" for i in (1, 2, 3))
    run(T, "insert", f"INSERT INTO {T} (id, {', '.join(Q)}) VALUES {rows}")
    run(T, "update", f"UPDATE {T} SET {Q[4]} = 0 WHERE {Q[6]} = 36")
    run(T, "delete", f"DELETE FROM {T} WHERE {Q[5]} = 15")
    run(J, "create", f"CREATE TABLE {J} (id INT, {Q[0]} INT, {Q[7]} TEXT)")
    run(J, "insert", f"INSERT INTO {J} VALUES (2, 20, 'two'), (3, 30, 'three')")
    run(V, "create", f"CREATE VIEW {V} AS SELECT {Q[0]}, {Q[2]} AS {quoted('q ( FROM ,')} FROM {T}")
elif STEP == "mark":
    run(T, "a write after the restart", "CREATE TABLE hostile_mark (i INT)")
run(T, "select", f"SELECT {Q[0]} FROM {T} WHERE id = 2", [(20,)])
run(T, "select where", f"SELECT {Q[2]}, {Q[3]} FROM {T} WHERE {Q[1]} = 21", [(22, 23)])
run(T, "updated and deleted", f"SELECT id, {Q[4]} FROM {T} ORDER BY id", [(2, 24), (3, 0)])
run(T, "order by", f"SELECT id FROM {T} ORDER BY {Q[4]}, {Q[6]}", [(3,), (2,)])
run(T, "group by", f"SELECT {Q[1]}, count(*) FROM {T} GROUP BY {Q[1]} ORDER BY {Q[1]} DESC",
    [(31, 1), (21, 1)])
run(J, "join", f"SELECT j.{Q[7]}, t.{Q[2]} FROM {T} t JOIN {J} j ON t.{Q[0]} = j.{Q[0]} "
    f"ORDER BY j.{Q[7]}", [("three", 32), ("two", 22)])
run(V, "view", f"SELECT {quoted('q ( FROM ,')} FROM {V} ORDER BY {Q[0]}", [(22,), (32,)])
run(T, "information_schema", "SELECT column_name FROM information_schema.columns "
    "WHERE table_name = %s ORDER BY ordinal_position", [("id",)] + [(c,) for c in COLS],
    ("t (x) FROM y",))

if failures:
    sys.exit("\n".join(repr(f) for f in failures))
