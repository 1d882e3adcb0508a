"""Readers beside an open write transaction, through real psycopg2 sessions.

Usage: readers_during_writes.py PORT
A holds a transaction open with an inserted, an updated and a deleted row (then with DDL);
B's reads of every kind answer at once with the committed state; C's write waits for A;
after A's COMMIT B sees every change at once, after A's ROLLBACK none. Then
idle_in_transaction_session_timeout: SET, SHOW, the FATAL 25P03 end of an idle session, and 0.
"""
import io
import os
import sys
import tempfile
import time

import psycopg2

from pg_sessions import Background, check, connect, run

PORT = int(sys.argv[1])
# A read beside the open transaction must answer well within this.
PROMPT = 1.0
SETTLE = 60


def outcome(conn, sql):
    """The rows, or the error's SQLSTATE, and how long the statement took."""
    start = time.monotonic()
    try:
        if sql.startswith("COPY"):
            out = io.StringIO()
            with conn.cursor() as cur:
                cur.copy_expert(sql, out)
            answer = out.getvalue()
        else:
            answer = run(conn, sql)
    except psycopg2.Error as e:
        answer = "error " + (e.pgcode or "")
    return answer, time.monotonic() - start


a, b, c = connect(PORT), connect(PORT), connect(PORT)
for sql in ["CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE, grp INTEGER)",
            "CREATE INDEX t_grp ON t (grp)",
            "CREATE TABLE grp (id INTEGER PRIMARY KEY, label TEXT)",
            "CREATE TABLE old (x INTEGER)",
            "INSERT INTO old VALUES (1)",
            "INSERT INTO grp VALUES (1, 'one'), (2, 'two')",
            "INSERT INTO t VALUES (1, 'a', 1), (2, 'b', 1), (3, 'c', 2), (4, 'd', 2)"]:
    run(a, sql)

READS = [
    "SELECT * FROM t ORDER BY id",
    "SELECT name FROM t WHERE id = 2",
    "SELECT name FROM t WHERE id = 5",
    "SELECT id FROM t WHERE id = 3",
    "SELECT id FROM t WHERE name = 'b'",
    "SELECT id FROM t WHERE name = 'changed'",
    "SELECT id FROM t WHERE grp = 2 ORDER BY id",
    "SELECT t.id, g.label FROM t JOIN grp g ON t.grp = g.id ORDER BY t.id",
    "SELECT count(*), sum(grp) FROM t",
    "COPY t TO STDOUT",
    "COPY (SELECT id FROM t ORDER BY id) TO STDOUT",
    "SELECT column_name FROM information_schema.columns WHERE table_name = 't' ORDER BY 1",
    "SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY 1",
    "SELECT table_name FROM user_tables ORDER BY 1",
    "SELECT * FROM old",
    "SELECT * FROM fresh",
]


def answers(conn):
    out = []
    for sql in READS:
        answer, took = outcome(conn, sql)
        check(took < PROMPT, "%s took %.2f s beside the open transaction" % (sql, took))
        out.append(answer)
    return out


committed = answers(b)
BACKUP_DIR = tempfile.mkdtemp()
backups = []  # (file, the committed answers when it was taken)
CHANGES = ["INSERT INTO t VALUES (5, 'e', 2)",
           "UPDATE t SET name = 'changed', grp = 2 WHERE id = 2",
           "DELETE FROM t WHERE id = 3"]
DDL = ["CREATE TABLE fresh (y INTEGER)", "ALTER TABLE t ADD COLUMN extra TEXT",
       "DROP TABLE old"]

for changes in (CHANGES, DDL):
    # ROLLBACK: B saw none of it before and sees none of it after.
    run(a, "BEGIN")
    for sql in changes:
        run(a, sql)
    check(answers(b) == committed, "B saw A's open changes: %s" % changes)
    run(a, "ROLLBACK")
    check(answers(b) == committed, "B saw A's rolled-back changes: %s" % changes)

    # COMMIT: B keeps seeing the committed state while A idles and C waits; all of it after.
    run(a, "BEGIN")
    for sql in changes:
        run(a, sql)
    writer = Background(c, "INSERT INTO grp VALUES (3, 'three')")
    check(writer.still_waiting_after(0.3), "C wrote inside A's transaction")
    time.sleep(1)  # A idles
    check(answers(b) == committed, "B saw A's idle transaction: %s" % changes)
    # A backup beside the open transaction takes the committed state, at once.
    backup = os.path.join(BACKUP_DIR, "during-%d.kivbak" % len(backups))
    _, took = outcome(b, "BACKUP DATABASE TO '%s'" % backup)
    check(took < PROMPT, "BACKUP DATABASE took %.2f s beside the open transaction" % took)
    backups.append((backup, committed))
    check(writer.still_waiting_after(0), "C's write ran before A's COMMIT")
    run(a, "COMMIT")
    check(writer.finish(SETTLE).error is None, "the waiting writer failed: %s" % writer.error)
    after = answers(b)
    check(after != committed, "B did not see A's COMMIT: %s" % changes)
    check(answers(a) == after, "A and B disagree after the COMMIT")
    run(a, "DELETE FROM grp WHERE id = 3")
    committed = answers(b)

check(committed[1] == [("changed",)] and committed[2] == [("e",)] and committed[3] == [],
      "rows after the COMMIT: %s" % committed[:4])
check(str(committed[14]).startswith("error") and committed[15] == [], "schema after the COMMIT")

# A session that only reads inside its transaction holds no writer back.
run(b, "BEGIN")
run(b, "SELECT count(*) FROM t")
run(c, "INSERT INTO grp VALUES (4, 'four')")
run(b, "COMMIT")

# idle_in_transaction_session_timeout: the session's own, milliseconds or with a unit.
check(run(a, "SHOW idle_in_transaction_session_timeout") == [("0",)], "default shown")
run(a, "SET idle_in_transaction_session_timeout = '1s'")
check(run(a, "SHOW idle_in_transaction_session_timeout") == [("1s",)], "1s shown")
try:
    run(a, "SET idle_in_transaction_session_timeout = 'soon'")
    check(False, "a bad value was taken")
except psycopg2.Error as e:
    check(e.pgcode == "22023", "bad value refused with %s" % e.pgcode)
run(a, "SET idle_in_transaction_session_timeout TO 400")
run(a, "BEGIN")
run(a, "INSERT INTO grp VALUES (10, 'ten')")
writer = Background(c, "INSERT INTO grp VALUES (11, 'eleven')")
time.sleep(1.2)
# Freed by the end of A's session, well before the lock timeout.
check(writer.finish(SETTLE).error is None, "the waiting writer failed: %s" % writer.error)
try:
    run(a, "SELECT 1")
    check(False, "the idle session went on")
except psycopg2.OperationalError:
    pass  # the session was ended (the FATAL text itself is checked through psql)
check(run(b, "SELECT id FROM grp WHERE id >= 10 ORDER BY id") == [(11,)],
      "the idle session's row was not rolled back")

# 0 never ends one; outside a transaction the timeout does not apply.
d = connect(PORT)
run(d, "SET idle_in_transaction_session_timeout = 300")
time.sleep(0.6)
run(d, "SET idle_in_transaction_session_timeout = 0")
run(d, "BEGIN")
run(d, "INSERT INTO grp VALUES (12, 'twelve')")
time.sleep(0.6)
run(d, "COMMIT")
check(run(b, "SELECT count(*) FROM grp WHERE id = 12") == [(1,)], "the row under timeout 0")

# The backups taken beside the open transactions hold what was committed then, and nothing of
# the transaction (restored last: it replaces the database).
for backup, then in backups:
    run(b, "RESTORE DATABASE FROM '%s'" % backup)
    check(answers(b) == then, "backup %s restored: %s" % (backup, answers(b)))
print("ok")
