"""Real sessions against one server: each transaction belongs to the session that opened it,
holds back only the writers of the rows it changed, and never shows its uncommitted rows.

Usage: session_transactions.py PORT LOCK_TIMEOUT_SECONDS
Prints the final rows of t as "STATE <rows>" for the restart check of the calling script.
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
# "Well under a second" for a statement nobody holds back, with room for a loaded machine.
PROMPT = 0.9


def timed(conn, sql):
    start = time.monotonic()
    rows = run(conn, sql)
    return rows, time.monotonic() - start


def rows_of(conn):
    return run(conn, "SELECT id, v FROM t ORDER BY id")


a, b, c = connect(PORT), connect(PORT), connect(PORT)
run(a, "CREATE TABLE t (id INTEGER PRIMARY KEY, v INTEGER)")
run(a, "CREATE TABLE other (id INTEGER PRIMARY KEY)")
run(a, "INSERT INTO t VALUES (1, 100), (2, 200)")

# A holds an INSERT and an UPDATE of row 1 open. B's writes of another table and of another row
# of A's table answer at once; C's reads, in and out of its own transaction, show none of A's
# rows and do not wait.
run(a, "BEGIN")
run(a, "INSERT INTO t VALUES (3, 300)")
run(a, "UPDATE t SET v = v + 1 WHERE id = 1")
_, took = timed(b, "INSERT INTO other VALUES (1)")
check(took < PROMPT, "B's insert into another table took %.2f s" % took)
_, took = timed(b, "UPDATE t SET v = v + 5 WHERE id = 2")
check(took < PROMPT, "B's update of another row took %.2f s" % took)
check(rows_of(c) == [(1, 100), (2, 205)], "C's read outside a transaction")
run(c, "BEGIN")
seen, took = timed(c, "SELECT id, v FROM t ORDER BY id")
check(seen == [(1, 100), (2, 205)] and took < PROMPT, "C's read in its transaction: %s" % seen)
run(c, "INSERT INTO other VALUES (2)")
check(run(c, "SELECT id FROM other ORDER BY id") == [(1,), (2,)], "C's own row")
check(rows_of(c) == [(1, 100), (2, 205)], "C's read beside its own write")
run(c, "COMMIT")
check(rows_of(a) == [(1, 101), (2, 205), (3, 300)], "A's own changes")

# B's UPDATE of row 1 waits for A and then applies to A's committed value.
update_b = Background(b, "UPDATE t SET v = v * 2 WHERE id = 1 RETURNING v")
check(update_b.still_waiting_after(0.5), "B's update of A's row ran inside A's transaction")
run(a, "COMMIT")
update_b.finish(SETTLE)
check(update_b.error is None and update_b.result == [(202,)],
      "B's update after A's COMMIT: %s %s" % (update_b.result, update_b.error))

# Past the lock timeout a writer of a held row fails with 55P03 and changes nothing.
run(a, "BEGIN")
run(a, "UPDATE t SET v = 0 WHERE id = 2")
start = time.monotonic()
late_b = Background(b, "UPDATE t SET v = 1 WHERE id = 2").finish(LOCK_TIMEOUT + 10)
waited = time.monotonic() - start
check(late_b.error is not None and late_b.error.pgcode == "55P03",
      "B past the lock timeout: %s" % late_b.error)
check(waited >= LOCK_TIMEOUT - 0.5, "B gave up after %.1f s" % waited)
run(a, "ROLLBACK")
check(rows_of(b) == [(1, 202), (2, 205), (3, 300)], "rows after the timeout")

# A statement that cannot name its rows waits for every open writer; the open writer's
# disconnect rolls it back and releases it at once.
run(a, "BEGIN")
run(a, "UPDATE t SET v = v + 1 WHERE id = 3")
scan_b = Background(b, "UPDATE t SET v = v + 1000 WHERE v > 250")
check(scan_b.still_waiting_after(0.5), "B's scanning update ran beside A's transaction")
start = time.monotonic()
a.close()
scan_b.finish(SETTLE)
check(scan_b.error is None, "B after A left: %s" % scan_b.error)
check(rows_of(b) == [(1, 202), (2, 205), (3, 1300)], "rows after A's disconnect")
a = connect(PORT)

# Two transactions taking two rows in opposite order: one is ended with 40P01 after about a
# second (its transaction aborted until it rolls back), the other commits.
run(a, "BEGIN")
run(b, "BEGIN")
run(a, "UPDATE t SET v = 1 WHERE id = 1")
run(b, "UPDATE t SET v = 2 WHERE id = 2")
start = time.monotonic()
cross_a = Background(a, "UPDATE t SET v = 1 WHERE id = 2")
cross_b = Background(b, "UPDATE t SET v = 2 WHERE id = 1")
cross_a.finish(SETTLE)
cross_b.finish(SETTLE)
took = time.monotonic() - start
errors = [s.error for s in (cross_a, cross_b) if s.error is not None]
check(len(errors) == 1 and errors[0].pgcode == "40P01", "deadlock answers: %s" % errors)
check(errors[0].pgerror.startswith("ERROR:  deadlock detected"), errors[0].pgerror)
check("waits for ShareLock on transaction" in (errors[0].diag.message_detail or ""),
      "deadlock detail: %s" % errors[0].diag.message_detail)
check(took < 5, "the deadlock took %.1f s to break" % took)
loser, winner = (a, b) if cross_a.error is not None else (b, a)
try:
    run(loser, "SELECT 1")
    check(False, "the deadlock's loser went on")
except psycopg2.Error as e:
    check(e.pgcode == "25P02", "loser's next statement: %s" % e)
run(loser, "ROLLBACK")
run(winner, "COMMIT")
expected = 2 if winner is b else 1
check(rows_of(c) == [(1, expected), (2, expected), (3, 1300)], "rows after the deadlock")

# Interleaved inserts into one table: the one rolled back leaves the other's committed row.
run(a, "BEGIN")
run(b, "BEGIN")
run(a, "INSERT INTO t VALUES (10, 10)")
run(b, "INSERT INTO t VALUES (11, 11)")
run(a, "INSERT INTO t VALUES (12, 12)")
run(a, "ROLLBACK")
run(b, "COMMIT")
check([r[0] for r in rows_of(c)] == [1, 2, 3, 11], "rows after interleaved inserts")

# A second insert of a key another transaction holds waits, and then finds it taken.
run(a, "BEGIN")
run(a, "INSERT INTO t VALUES (20, 20)")
dup_b = Background(b, "INSERT INTO t VALUES (20, 21)")
check(dup_b.still_waiting_after(0.5), "B's duplicate key ran beside A's insert")
run(a, "COMMIT")
dup_b.finish(SETTLE)
check(dup_b.error is not None and dup_b.error.pgcode == "23505", "B's duplicate: %s" % dup_b.error)

# A COPY straight after BEGIN is inside the transaction; BEGIN then COMMIT alone is answered.
d = connect(PORT)
run(d, "BEGIN")
with d.cursor() as cur:
    cur.copy_expert("COPY t FROM STDIN", io.StringIO("30\t30\n31\t31\n"))
run(d, "ROLLBACK")
check([r[0] for r in rows_of(c)] == [1, 2, 3, 11, 20], "rows after a rolled-back COPY")
with d.cursor() as cur:
    cur.execute("BEGIN")
    cur.execute("END")
    check(cur.statusmessage == "COMMIT", "tag of an empty transaction: %s" % cur.statusmessage)
check(d.info.transaction_status == psycopg2.extensions.TRANSACTION_STATUS_IDLE,
      "D still in a transaction after END")
print("STATE " + ",".join("%d:%d" % r for r in rows_of(c)))
print("ok")
