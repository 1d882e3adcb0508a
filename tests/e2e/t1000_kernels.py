"""Connections of a T1000 server: snapshots, journals, savepoints, merges and master reads.

Usage: t1000_kernels.py PORT
"""
import io
import sys
import threading
import time

import psycopg2

PORT = int(sys.argv[1])


def connect():
    conn = psycopg2.connect(host="127.0.0.1", port=PORT, user="admin", password="pw",
                            dbname="kivdb", sslmode="disable", connect_timeout=10)
    conn.autocommit = True  # the test sends BEGIN and COMMIT itself
    return conn.cursor()


def rows(cur, sql):
    cur.execute(sql)
    return cur.fetchall()


def ids(cur):
    return [r[0] for r in rows(cur, "SELECT id FROM k ORDER BY id")]


def check(what, got, want):
    if got != want:
        sys.exit("%s: got %r, want %r" % (what, got, want))


a, b = connect(), connect()
a.execute("CREATE TABLE k (id INTEGER PRIMARY KEY, v TEXT)")
check("b's first read", ids(b), [])

# B's kernel keeps its snapshot until B runs a schema statement of its own.
a.execute("INSERT INTO k VALUES (1, 'a')")
check("a reads its own insert", ids(a), [1])
check("b before its schema statement", ids(b), [])
b.execute("CREATE TABLE other (x INTEGER)")
check("b after its schema statement", ids(b), [1])

# A transaction's writes are a's alone until COMMIT; other connections' master work goes on.
a.execute("BEGIN")
a.execute("INSERT INTO k VALUES (2, 'a')")
a.execute("INSERT INTO k VALUES (3, 'a')")
check("a inside its transaction", ids(a), [1, 2, 3])
b.execute("INSERT INTO other VALUES (1)")
check("a fresh connection before COMMIT", ids(connect()), [1])
a.execute("COMMIT")
check("a fresh connection after COMMIT", ids(connect()), [1, 2, 3])

# Savepoints: ROLLBACK TO drops only the later writes; a nested BEGIN changes nothing.
a.execute("BEGIN")
a.execute("INSERT INTO k VALUES (10, 'a')")
a.execute("SAVEPOINT s1")
a.execute("INSERT INTO k VALUES (11, 'a')")
a.execute("ROLLBACK TO SAVEPOINT s1")
a.execute("BEGIN")
a.execute("INSERT INTO k VALUES (12, 'a')")
a.execute("COMMIT")
check("after the savepoint transaction", ids(connect()), [1, 2, 3, 10, 12])
a.execute("BEGIN")
a.execute("INSERT INTO k VALUES (13, 'a')")
a.execute("ROLLBACK")
check("after ROLLBACK", ids(connect()), [1, 2, 3, 10, 12])

# A merge whose second INSERT meets a key another connection inserted meanwhile: the first
# committer wins, so nothing of it reaches the master, the COMMIT answers 40001 for the client
# to retry, and the connection is out of its transaction.
a.execute("BEGIN")
a.execute("INSERT INTO k VALUES (20, 'a')")
a.execute("INSERT INTO k VALUES (21, 'a')")
b.execute("INSERT INTO k VALUES (21, 'b')")
try:
    a.execute("COMMIT")
    sys.exit("the conflicting merge was committed")
except psycopg2.Error as e:
    check("merge failure", e.pgcode, "40001")
check("transaction closed", a.connection.get_transaction_status(),
      psycopg2.extensions.TRANSACTION_STATUS_IDLE)
check("neither row of the failed merge", rows(connect(), "SELECT id, v FROM k WHERE id >= 20"),
      [(21, "b")])

# A COPY inside a transaction is part of it, beside its other writes; COMMIT applies both
# (pgbench -i loads its tables this way).
a.execute("BEGIN")
a.execute("INSERT INTO k VALUES (30, 'a')")
a.copy_expert("COPY k FROM STDIN", io.StringIO("31\tc\n"))
check("a inside the transaction after COPY", ids(a)[-2:], [30, 31])
a.execute("COMMIT")
check("after COMMIT past a COPY", ids(connect())[-2:], [30, 31])

# The connection reads its writes as the master stored them: serial ids and defaults.
a.execute("CREATE TABLE s (id SERIAL PRIMARY KEY, v TEXT DEFAULT 'd')")
b.execute("INSERT INTO s (v) VALUES ('b')")
a.execute("INSERT INTO s (v) VALUES ('a')")
check("serial ids as stored", rows(a, "SELECT id, v FROM s ORDER BY id"), [(1, "b"), (2, "a")])
a.execute("BEGIN")
a.execute("INSERT INTO s DEFAULT VALUES")
a.execute("COMMIT")
check("defaults as stored", rows(a, "SELECT id, v FROM s ORDER BY id"),
      [(1, "b"), (2, "a"), (3, "d")])

# Reads the kernel does not hold run on the master: sequences, views, catalogs, SHOW.
a.execute("CREATE SEQUENCE q")
check("nextval", [rows(a, "SELECT nextval('q')")[0][0] for _ in range(2)], [1, 2])
b.execute("CREATE VIEW kv AS SELECT id FROM k WHERE v = 'b'")
check("a view", rows(a, "SELECT id FROM kv"), [(21,)])
check("a catalog", rows(a, "SELECT count(*) FROM pg_class WHERE relname = 'kv'"), [(1,)])

# SELECT ... FOR UPDATE in a transaction holds the master's write transaction, as in the other
# modes: the second read-modify-write waits for the first and reads its result (130, never a
# lost update's 110).
a.execute("CREATE TABLE acct (id INTEGER PRIMARY KEY, v INTEGER)")
a.execute("INSERT INTO acct VALUES (1, 100)")
second = connect()
second_read = []


def add_ten():
    second.execute("BEGIN")
    v = rows(second, "SELECT v FROM acct WHERE id = 1 FOR UPDATE")[0][0]
    second_read.append(v)
    second.execute("UPDATE acct SET v = %s WHERE id = 1", (v + 10,))
    second.execute("COMMIT")


a.execute("BEGIN")
check("first locking read", rows(a, "SELECT v FROM acct WHERE id = 1 FOR UPDATE"), [(100,)])
# A new connection's first copy is the committed state, taken without waiting for the
# transaction that a's locking read holds open on the master.
check("a first read beside the open transaction", rows(connect(), "SELECT v FROM acct"), [(100,)])
waiter = threading.Thread(target=add_ten)
waiter.start()
time.sleep(0.3)  # room for a read that did not wait to go wrong
check("the second read waits", second_read, [])
a.execute("UPDATE acct SET v = 120 WHERE id = 1")
a.execute("COMMIT")
waiter.join(30)
check("the second read saw the first write", second_read, [120])
check("no lost update", rows(connect(), "SELECT v FROM acct"), [(130,)])
# A locking read's transaction ended by ROLLBACK frees the writers too.
a.execute("BEGIN")
rows(a, "SELECT v FROM acct FOR SHARE")
a.execute("ROLLBACK")
b.execute("UPDATE acct SET v = 131")
check("after the rolled-back locking read", rows(connect(), "SELECT v FROM acct"), [(131,)])

# A statement stopped inside a transaction (here by statement_timeout) aborts it: the kernel
# answers 25P02 until its end, COMMIT answers ROLLBACK and nothing of the journal reaches the
# master.
a.execute("SET statement_timeout = 300")
a.execute("BEGIN")
a.execute("INSERT INTO k VALUES (40, 'a')")
for sql, pgcode in [("SELECT count(*) FROM generate_series(1, 9000000) g WHERE g % 7 = 3", "57014"),
                    ("SELECT 1", "25P02")]:
    try:
        a.execute(sql)
        sys.exit("%s ran in the stopped transaction" % sql)
    except psycopg2.Error as e:
        check(sql, e.pgcode, pgcode)
a.execute("COMMIT")
check("COMMIT of the stopped transaction", a.statusmessage, "ROLLBACK")
a.execute("SET statement_timeout = 0")
check("nothing of the stopped transaction", ids(connect())[-2:], [30, 31])

# A read-only transaction refuses writes on the kernel, whichever way it was made read-only and
# also when a locking read had copied the kernel again before; nothing reaches the master. A
# locking read is itself refused in one, as PostgreSQL refuses it.
for modes in (["BEGIN READ ONLY"], ["START TRANSACTION READ ONLY"],
              ["BEGIN", "SET TRANSACTION READ ONLY"],
              ["BEGIN", "SELECT id FROM k WHERE id = 1 FOR UPDATE", "SET TRANSACTION READ ONLY"]):
    for sql in modes:
        a.execute(sql)
    for write, verb in (("INSERT INTO k VALUES (50, 'r')", "INSERT"),
                        ("UPDATE k SET v = 'r'", "UPDATE"), ("DELETE FROM k", "DELETE")):
        try:
            a.execute(write)
            sys.exit("%s ran after %s" % (write, modes))
        except psycopg2.Error as e:
            check("%s after %s" % (write, modes), (e.pgcode, e.pgerror.splitlines()[0]),
                  ("25006", "ERROR:  cannot execute %s in a read-only transaction" % verb))
    a.execute("ROLLBACK")
a.execute("BEGIN READ ONLY")
try:
    a.execute("SELECT id FROM k WHERE id = 1 FOR UPDATE")
    sys.exit("a locking read ran in a read-only transaction")
except psycopg2.Error as e:
    check("locking read in a read-only transaction", e.pgcode, "25006")
a.execute("ROLLBACK")
check("nothing of the read-only transactions", ids(connect())[-2:], [30, 31])
