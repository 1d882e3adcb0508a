"""Refused and rolled-back writes against keys and foreign keys, on QorkivDB beside PostgreSQL 15.

Usage: key_writes_differential.py KIV_PORT PG_PORT SEED COUNT DUMP_FILE
       key_writes_differential.py KIV_PORT --check DUMP_FILE

The first form runs the key cases, then COUNT random statements drawn from SEED (transactions,
savepoints, rollbacks and refused statements against primary keys, unique keys, a secondary
index and foreign keys of every action), on both servers. Each statement must be answered alike
(command tag and rows, or SQLSTATE); afterwards every table must hold PostgreSQL's rows and each
of its keys must find every row a scan of the table shows. The rows go to DUMP_FILE. The second
form, after a restart, checks the keys again and that the rows are still those in DUMP_FILE.
"""
import json
import random
import sys

import psycopg2

from pg_sessions import connect

SCHEMA = [
    "CREATE TABLE p (id INT PRIMARY KEY, code INT UNIQUE, n TEXT)",
    "CREATE TABLE c (id INT PRIMARY KEY, pid INT REFERENCES p(id), tag INT, UNIQUE (pid, tag))",
    "CREATE INDEX c_tag ON c (tag)",
    "CREATE TABLE g (id INT PRIMARY KEY, pid INT REFERENCES p(id) ON DELETE CASCADE "
    "ON UPDATE CASCADE, v INT)",
    "CREATE TABLE s (id INT PRIMARY KEY, pcode INT REFERENCES p(code) ON DELETE SET NULL, v INT)",
    "CREATE TABLE e (id INT PRIMARY KEY, boss INT REFERENCES e(id), v INT)",
]
# Each table with the columns that are keys on their own (looked up one by one afterwards).
TABLES = {"p": ["id", "code"], "c": ["id"], "g": ["id"], "s": ["id"], "e": ["id"]}

# The reported cases, each run on fresh tables: (setup, statements).
KEY_CASES = [
    (["INSERT INTO p VALUES (1, 1, 'a'), (2, 2, 'b'), (3, 3, 'c')", "INSERT INTO c VALUES (10, 1, 0)"],
     ["DELETE FROM p WHERE id = 1", "UPDATE p SET id = 3", "SELECT count(*) FROM p WHERE id = 3",
      "INSERT INTO p VALUES (3, 9, 'dup')", "INSERT INTO p VALUES (5, 5, 'later')"]),
    (["INSERT INTO p VALUES (1, 1, 'a'), (2, 2, 'b'), (3, 3, 'c')", "INSERT INTO c VALUES (10, 1, 0)"],
     ["BEGIN", "DELETE FROM p WHERE id = 2", "ROLLBACK", "UPDATE p SET id = 3",
      "SELECT count(*) FROM p WHERE id = 3", "INSERT INTO p VALUES (3, 9, 'dup')",
      "UPDATE p SET id = 4 WHERE id = 1", "UPDATE p SET id = id + 10 WHERE id < 3"]),
    (["INSERT INTO e VALUES (1, NULL, 0), (2, 1, 0), (3, 2, 0)"],
     ["DELETE FROM e WHERE id = 2", "UPDATE e SET id = 3", "SELECT count(*) FROM e WHERE id = 3",
      "INSERT INTO e VALUES (3, NULL, 1)", "BEGIN", "DELETE FROM e WHERE id = 1", "ROLLBACK",
      "UPDATE e SET id = 2", "INSERT INTO e VALUES (2, NULL, 1)"]),
    (["INSERT INTO e VALUES (1, NULL, 0), (2, 1, 0), (3, 2, 0), (4, 3, 0)",
      "UPDATE e SET boss = 4 WHERE id = 1"],
     ["DELETE FROM e WHERE id < 4", "DELETE FROM e WHERE id > 1", "DELETE FROM e",
      "SELECT count(*) FROM e"]),
]


def answer(cur, sql):
    """(tag, rows) of a statement, or ("error", SQLSTATE) of its refusal."""
    try:
        cur.execute(sql)
        rows = [list(r) for r in cur.fetchall()] if cur.description else None
        return cur.statusmessage, rows
    except psycopg2.Error as e:
        return "error", e.pgcode


def table_rows(cur):
    out = {}
    for table in TABLES:
        cur.execute("SELECT * FROM %s ORDER BY id" % table)
        out[table] = [list(r) for r in cur.fetchall()]
    return out


def key_misses(cur):
    """Rows a scan shows that a lookup by one of their keys does not find, or finds twice."""
    misses = []
    for table, keys in TABLES.items():
        for key in keys:
            # `+ 0` keeps the scan off the key structure.
            cur.execute("SELECT %s FROM %s WHERE %s + 0 IS NOT NULL" % (key, table, key))
            for (value,) in cur.fetchall():
                cur.execute("SELECT count(*) FROM %s WHERE %s = %d" % (table, key, value))
                found = cur.fetchone()[0]
                if found != 1:
                    misses.append("%s.%s = %d: %d rows" % (table, key, value, found))
    return misses


def reset(curs):
    for cur in curs:
        for table in ["c", "g", "s", "e", "p"]:
            cur.execute("DROP TABLE IF EXISTS %s" % table)
        for sql in SCHEMA:
            cur.execute(sql)


class Generator:
    """Random statements over small key ranges, so that keys collide and rows stay referenced.
    Key-changing UPDATEs name one row, or give every row they change one value, or shift keys
    by more than the range: their answers never hang on the order rows are visited in."""

    def __init__(self, seed):
        self.r = random.Random(seed)

    def k(self):
        return self.r.randint(1, 20)

    def maybe_null(self, value):
        return "NULL" if self.r.random() < 0.15 else str(value)

    def statement(self):
        r, k, n = self.r, self.k, self.maybe_null
        weighted = [
            (5, lambda: "INSERT INTO p VALUES (%d, %s, 'n%d')" % (k(), n(k()), k())),
            (2, lambda: "INSERT INTO p VALUES (%d, %s, 'a'), (%d, %s, 'b')" % (k(), n(k()), k(), n(k()))),
            (4, lambda: "INSERT INTO c VALUES (%d, %s, %d)" % (k(), n(k()), r.randint(0, 3))),
            (3, lambda: "INSERT INTO g VALUES (%d, %s, %d)" % (k(), n(k()), k())),
            (3, lambda: "INSERT INTO s VALUES (%d, %s, %d)" % (k(), n(k()), k())),
            (4, lambda: "INSERT INTO e VALUES (%d, %s, %d)" % (k(), n(k()), k())),
            (1, lambda: "UPDATE p SET id = %d WHERE id = %d" % (k(), k())),
            (1, lambda: "UPDATE p SET id = %d" % k()),
            (1, lambda: "UPDATE p SET code = %s WHERE id = %d" % (n(k()), k())),
            (1, lambda: "UPDATE p SET n = 'u%d' WHERE code = %d" % (k(), k())),
            (1, lambda: "UPDATE p SET id = id + 100 WHERE id < %d" % k()),
            (1, lambda: "UPDATE p SET id = id - 100 WHERE id > 100"),
            (1, lambda: "UPDATE c SET pid = %s WHERE id = %d" % (n(k()), k())),
            (1, lambda: "UPDATE c SET tag = %d WHERE pid = %d" % (r.randint(0, 3), k())),
            (1, lambda: "UPDATE g SET pid = %d WHERE id = %d" % (k(), k())),
            (1, lambda: "UPDATE s SET pcode = %d WHERE id = %d" % (k(), k())),
            (1, lambda: "UPDATE e SET boss = %s WHERE id = %d" % (n(k()), k())),
            (1, lambda: "UPDATE e SET id = %d WHERE id = %d" % (k(), k())),
            (1, lambda: "UPDATE e SET id = %d" % k()),
            (1, lambda: "DELETE FROM p WHERE id = %d" % k()),
            (0.5, lambda: "DELETE FROM p WHERE id BETWEEN %d AND %d" % (k(), k())),
            (1, lambda: "DELETE FROM p WHERE code = %d" % k()),
            (1, lambda: "DELETE FROM c WHERE id = %d" % k()),
            (1, lambda: "DELETE FROM c WHERE pid = %d" % k()),
            (1, lambda: "DELETE FROM g WHERE pid = %d" % k()),
            (1, lambda: "DELETE FROM s WHERE id = %d" % k()),
            (1, lambda: "DELETE FROM e WHERE id = %d" % k()),
            (0.5, lambda: "DELETE FROM e WHERE id >= %d" % k()),
            (0.2, lambda: "DELETE FROM e"),
            (1, lambda: "SELECT count(*) FROM p WHERE id = %d" % k()),
            (1, lambda: "SELECT count(*) FROM e WHERE id = %d" % k()),
        ]
        weights = [w for w, _ in weighted]
        return r.choices([make for _, make in weighted], weights)[0]()


def same(kiv, pg, sql, failures, number=None):
    """PostgreSQL's answer to `sql`, after noting where QorkivDB's differs."""
    got, want = answer(kiv, sql), answer(pg, sql)
    if got != want:
        failures.append("statement %s %s: got %r, want %r" % (number, sql, got, want))
    return want


def run_random(kiv, pg, seed, count, failures):
    gen = Generator(seed)
    in_tx, savepoints = False, []
    for i in range(count):
        roll = gen.r.random()
        if not in_tx and roll < 0.15:
            sql = "BEGIN"
        elif in_tx and roll < 0.10:
            sql = "COMMIT"
        elif in_tx and roll < 0.13:
            sql = "ROLLBACK"
        elif in_tx and len(savepoints) < 3 and roll < 0.20:
            sql = "SAVEPOINT sp%d" % len(savepoints)
        elif in_tx and savepoints and roll < 0.24:
            sql = "ROLLBACK TO SAVEPOINT %s" % gen.r.choice(savepoints)
        elif in_tx and savepoints and roll < 0.26:
            sql = "RELEASE SAVEPOINT %s" % gen.r.choice(savepoints)
        else:
            sql = gen.statement()
        # Most statements inside a transaction run under a savepoint of their own, as a client
        # that rolls back just the failed statement does.
        guarded = in_tx and not sql.split()[0] in ("COMMIT", "ROLLBACK", "SAVEPOINT", "RELEASE") \
            and gen.r.random() < 0.7
        if guarded:
            same(kiv, pg, "SAVEPOINT guard", failures)
        want = same(kiv, pg, sql, failures, i)
        if guarded:
            if want[0] == "error":
                same(kiv, pg, "ROLLBACK TO SAVEPOINT guard", failures)
            same(kiv, pg, "RELEASE SAVEPOINT guard", failures)
            continue
        if want[0] == "error" and in_tx:
            # PostgreSQL's transaction is aborted now: back to a savepoint, or out of it.
            end = "ROLLBACK TO SAVEPOINT %s" % savepoints[-1] if savepoints else "ROLLBACK"
            same(kiv, pg, end, failures)
            if not savepoints:
                in_tx = False
            continue
        if sql == "BEGIN":
            in_tx, savepoints = True, []
        elif sql in ("COMMIT", "ROLLBACK"):
            in_tx, savepoints = False, []
        elif sql.startswith("SAVEPOINT"):
            savepoints.append(sql.split()[1])
        elif sql.startswith("ROLLBACK TO"):
            savepoints = savepoints[:savepoints.index(sql.split()[-1]) + 1]
        elif sql.startswith("RELEASE"):
            savepoints = savepoints[:savepoints.index(sql.split()[-1])]
    if in_tx:
        same(kiv, pg, "COMMIT", failures)


def main():
    kiv = connect(int(sys.argv[1])).cursor()
    if sys.argv[2] == "--check":
        with open(sys.argv[3]) as f:
            live = json.load(f)
        failures = ["after restart: " + m for m in key_misses(kiv)]
        if table_rows(kiv) != live:
            failures.append("after restart the rows differ from the live ones")
        print("\n".join(failures) or "restart ok")
        return 1 if failures else 0

    pg = connect(int(sys.argv[2]), "postgres", None).cursor()
    seed, count = int(sys.argv[3]), int(sys.argv[4])
    failures = []
    for number, (setup, statements) in enumerate(KEY_CASES):
        reset((kiv, pg))
        for sql in setup + statements:
            got, want = answer(kiv, sql), answer(pg, sql)
            if got != want:
                failures.append("case %d %s: got %r, want %r" % (number, sql, got, want))
        failures += ["case %d: %s" % (number, m) for m in key_misses(kiv)]
        if table_rows(kiv) != table_rows(pg):
            failures.append("case %d: rows differ" % number)

    reset((kiv, pg))
    run_random(kiv, pg, seed, count, failures)
    failures += key_misses(kiv)
    live, want = table_rows(kiv), table_rows(pg)
    for table in TABLES:
        if live[table] != want[table]:
            failures.append("table %s: got %r, want %r" % (table, live[table], want[table]))
    with open(sys.argv[5], "w") as f:
        json.dump(live, f)
    print("\n".join(failures[:40]) or "%d statements alike" % count)
    print("%d rows in all" % sum(len(rows) for rows in live.values()))
    return 1 if failures else 0


sys.exit(main())
