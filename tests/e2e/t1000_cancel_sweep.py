"""CancelRequests at every instant of a statement that takes a transaction to the shared engine.

Usage: t1000_cancel_sweep.py PORT USER [PASSWORD] [TRIES]
Each try opens a transaction, writes a row, then runs a CREATE TABLE or an INSERT drawing a
serial (both move a T1000 transaction to the shared engine) while a CancelRequest arrives 0-5 ms
into it, and ends the transaction with ROLLBACK. After it the session must be idle, and as
PostgreSQL answers: the next autocommit write works, the next transaction commits, and what
libpq reads from ReadyForQuery matches what the server does (a write never answers 25P02 to a
session told it is idle, a COMMIT never fails). Nothing of a rolled-back transaction stays.
"""
import random
import sys
import threading
import time

import psycopg2
import psycopg2.extensions

from pg_sessions import check, connect, run

PORT, USER = int(sys.argv[1]), sys.argv[2]
PASSWORD = sys.argv[3] if len(sys.argv) > 3 and sys.argv[3] != "-" else None
TRIES = int(sys.argv[4]) if len(sys.argv) > 4 else 200
IDLE = psycopg2.extensions.TRANSACTION_STATUS_IDLE
OPEN = (psycopg2.extensions.TRANSACTION_STATUS_INTRANS,
        psycopg2.extensions.TRANSACTION_STATUS_INERROR)


def attempt(conn, sql):
    """None, or the SQLSTATE the statement failed with."""
    try:
        run(conn, sql)
        return None
    except psycopg2.Error as error:
        return error.pgcode


def cancelled_after(conn, sql, delay):
    """Runs `sql` while a CancelRequest is sent `delay` seconds into it; its SQLSTATE or None."""
    timer = threading.Timer(delay, conn.cancel)
    timer.start()
    try:
        return attempt(conn, sql)
    finally:
        timer.join()


def main():
    conn = connect(PORT, USER, PASSWORD)
    for sql in ("DROP TABLE IF EXISTS sweep_rows", "DROP TABLE IF EXISTS sweep_serial",
                "CREATE TABLE sweep_rows (k INT PRIMARY KEY, note TEXT)",
                "CREATE TABLE sweep_serial (id SERIAL PRIMARY KEY, k INT)"):
        run(conn, sql)
    rng = random.Random(103)
    cut = 0
    kept = []
    for i in range(TRIES):
        delay = rng.uniform(0.0, 0.005)
        moving = ("CREATE TABLE sweep_made_%d (a INT)" % i if i % 2 == 0
                  else "INSERT INTO sweep_serial (k) VALUES (%d)" % i)
        check(attempt(conn, "BEGIN") is None, "try %d: BEGIN failed" % i)
        check(attempt(conn, "INSERT INTO sweep_rows VALUES (%d, 'rolled back')" % (-i - 1)) is None,
              "try %d: the first write of the transaction failed" % i)
        state = cancelled_after(conn, moving, delay)
        if state == "57014":
            cut += 1
        else:
            check(state is None, "try %d: %s answered %s" % (i, moving, state))
        status = conn.get_transaction_status()
        check(status in OPEN, "try %d: the transaction is not open after %s" % (i, moving))
        state = attempt(conn, "ROLLBACK")
        check(state is None, "try %d: ROLLBACK answered %s" % (i, state))
        check(conn.get_transaction_status() == IDLE, "try %d: not idle after ROLLBACK" % i)
        # A CancelRequest that arrived after its statement ended may stop the next one; a
        # stopped write is tried again, as a client would, but never answers anything else.
        for sql in ("INSERT INTO sweep_rows VALUES (%d, 'autocommit')" % (2 * i),):
            state = attempt(conn, sql)
            if state == "57014":
                state = attempt(conn, sql)
            check(state is None, "try %d: an autocommit write after ROLLBACK answered %s "
                  "(status %s)" % (i, state, conn.get_transaction_status()))
        kept.append(2 * i)
        for attempt_no in range(2):
            check(attempt(conn, "BEGIN") is None, "try %d: the next BEGIN failed" % i)
            state = attempt(conn, "INSERT INTO sweep_rows VALUES (%d, 'committed')" % (2 * i + 1))
            if state is None:
                state = attempt(conn, "COMMIT")
                check(state is None, "try %d: the next COMMIT answered %s" % (i, state))
                kept.append(2 * i + 1)
                break
            check(state == "57014" and attempt_no == 0,
                  "try %d: a write of the next transaction answered %s" % (i, state))
            check(attempt(conn, "ROLLBACK") is None, "try %d: ROLLBACK after a late cancel" % i)
        check(conn.get_transaction_status() == IDLE, "try %d: not idle after COMMIT" % i)
    rows = [r[0] for r in run(conn, "SELECT k FROM sweep_rows ORDER BY k")]
    check(rows == sorted(kept), "the table holds %s, not what was committed" % rows[:20])
    made = run(conn, "SELECT count(*) FROM information_schema.tables "
                     "WHERE table_name LIKE 'sweep_made_%'")[0][0]
    check(made == 0, "%d tables of rolled-back transactions remain" % made)
    serial = run(conn, "SELECT count(*) FROM sweep_serial")[0][0]
    check(serial == 0, "%d serial rows of rolled-back transactions remain" % serial)
    print("%d tries, %d cut" % (TRIES, cut))


main()
