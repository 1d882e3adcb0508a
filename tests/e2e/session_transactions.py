"""Two real sessions against one server: a transaction belongs to the session that opened it.

Usage: session_transactions.py PORT LOCK_TIMEOUT_SECONDS
"""
import io
import sys
import time

import psycopg2

from pg_sessions import Background, check, connect, run

PORT = int(sys.argv[1])
LOCK_TIMEOUT = float(sys.argv[2])
# How long a released statement may take to finish: only a bound on the wait, wide enough for a
# loaded machine.
SETTLE = 60


a, b = connect(PORT), connect(PORT)
run(a, "CREATE TABLE t (id INTEGER PRIMARY KEY)")

# A's ROLLBACK leaves B's acknowledged row; B's write waited for A's transaction to end.
run(a, "BEGIN")
run(a, "INSERT INTO t VALUES (1)")
insert_b = Background(b, "INSERT INTO t VALUES (100)")
check(insert_b.still_waiting_after(0.5), "B's write ran inside A's transaction")
run(a, "ROLLBACK")
insert_b.finish(SETTLE)
check(insert_b.error is None, "B's write failed: %s" % insert_b.error)
check(run(a, "SELECT id FROM t ORDER BY id") == [(100,)], "rows after A's ROLLBACK")

# B's read does not wait for A's transaction: it sees the committed rows only, then all of
# A's changes at once after A's COMMIT.
run(a, "BEGIN")
run(a, "INSERT INTO t VALUES (2)")
run(a, "DELETE FROM t WHERE id = 100")
check(run(b, "SELECT id FROM t ORDER BY id") == [(100,)], "B read inside A's transaction")
run(a, "INSERT INTO t VALUES (3)")
check(run(a, "SELECT id FROM t ORDER BY id") == [(2,), (3,)], "A's own changes")
run(a, "COMMIT")
check(run(b, "SELECT id FROM t ORDER BY id") == [(2,), (3,)], "B's read after A's COMMIT")

# Past the lock timeout B's statement fails with 55P03 and changes nothing; A still commits.
run(a, "BEGIN")
run(a, "INSERT INTO t VALUES (4)")
start = time.monotonic()
late_b = Background(b, "INSERT INTO t VALUES (400)").finish(LOCK_TIMEOUT + 10)
waited = time.monotonic() - start
check(late_b.error is not None and late_b.error.pgcode == "55P03",
      "B past the lock timeout: %s" % late_b.error)
check("another session's transaction is in progress" in str(late_b.error), "55P03 message")
check(waited >= LOCK_TIMEOUT - 0.5, "B gave up after %.1f s" % waited)
run(a, "COMMIT")
check(run(b, "SELECT id FROM t ORDER BY id") == [(2,), (3,), (4,)], "rows after the timeout")

# A's disconnect inside its transaction rolls it back and releases B at once.
run(a, "BEGIN")
run(a, "INSERT INTO t VALUES (5)")
released_b = Background(b, "INSERT INTO t VALUES (500)")
check(released_b.still_waiting_after(0.3), "B ran inside A's transaction before A left")
start = time.monotonic()
a.close()
released_b.finish(LOCK_TIMEOUT / 2)
check(released_b.error is None, "B after A left: %s" % released_b.error)
check(time.monotonic() - start < LOCK_TIMEOUT / 2, "B was not released when A left")
check(run(b, "SELECT id FROM t ORDER BY id") == [(2,), (3,), (4,), (500,)],
      "rows after A's disconnect")

# Two sessions writing in turn inside their own transactions never see each other's rows.
c = connect(PORT)
run(b, "BEGIN")
run(b, "INSERT INTO t VALUES (6)")
check(run(c, "SELECT count(*) FROM t WHERE id = 6") == [(0,)], "C read B's uncommitted row")
run(b, "ROLLBACK")
check(run(c, "SELECT count(*) FROM t WHERE id = 6") == [(0,)], "C saw a rolled-back row")

# A transaction that only reads keeps nobody waiting: it becomes the writer at its first
# statement that changes something, which holds the other writers out from then on.
d = connect(PORT)
run(d, "BEGIN")
check(d.info.transaction_status == psycopg2.extensions.TRANSACTION_STATUS_INTRANS,
      "D not in a transaction after BEGIN")
run(c, "INSERT INTO t VALUES (7)")  # would wait out the lock timeout if BEGIN had opened it
check(run(d, "SELECT count(*) FROM t WHERE id = 7") == [(1,)], "D's first read")
run(c, "INSERT INTO t VALUES (8)")  # would wait if D's read had opened the transaction
run(d, "UPDATE t SET id = 8 WHERE id = 8")
insert_c = Background(c, "INSERT INTO t VALUES (88)")
check(insert_c.still_waiting_after(0.3), "C wrote between D's first write and its COMMIT")
run(d, "COMMIT")
check(insert_c.finish(SETTLE).error is None, "C's write after D's COMMIT: %s" % insert_c.error)
run(c, "DELETE FROM t WHERE id = 88")

# A COPY straight after BEGIN is inside the transaction; BEGIN then COMMIT alone is answered.
run(d, "BEGIN")
with d.cursor() as cur:
    cur.copy_expert("COPY t FROM STDIN", io.StringIO("9\n10\n"))
run(d, "ROLLBACK")
copied = run(c, "SELECT id FROM t WHERE id BETWEEN 7 AND 10 ORDER BY id")
check(copied == [(7,), (8,)], "rows after a rolled-back COPY: %s" % copied)
with d.cursor() as cur:
    cur.execute("BEGIN")
    cur.execute("END")
    check(cur.statusmessage == "COMMIT", "tag of an empty transaction: %s" % cur.statusmessage)
check(d.info.transaction_status == psycopg2.extensions.TRANSACTION_STATUS_IDLE,
      "D still in a transaction after END")
print("ok")
