"""Stopping a running statement, the session's time limits, and ending a session.

Usage: statement_stop.py PORT PASSWORD [long]
With "long" only the long statements are stopped (the test runs them under each concurrency
engine): a 2M x 2M join, a 2M-row INSERT ... SELECT and a 9M-row generate_series read each end
within a second of a CancelRequest, of statement_timeout and of pg_terminate_backend, and the
stopped INSERT keeps no row.
A CancelRequest (psycopg2's cancel) ends a PL loop, a long UPDATE and a long join within a
second with 57014, changes nothing and leaves the session usable; inside a transaction the
transaction is aborted. statement_timeout and lock_timeout cut at their values (lock waits
included) with PostgreSQL's codes, set by SET or by the start-up options. pg_terminate_backend
and ALTER SYSTEM KILL SESSION end a session (57P01 to its client, its transaction rolled
back, its locks released) without waiting for the statement it runs.
"""
import sys
import threading
import time

import psycopg2
import psycopg2.errors

PORT, PASSWORD = int(sys.argv[1]), sys.argv[2]
LONG_ONLY = sys.argv[3:] == ["long"]
PL_LOOP = ("DO $$ DECLARE x bigint := 0; BEGIN FOR i IN 1..400000000 LOOP x := x + 1; "
           "END LOOP; END $$")
LONG_JOIN = "SELECT count(*) FROM big a JOIN big b ON a.id % 7 = b.id % 7"


def connect(**kwargs):
    conn = psycopg2.connect(host="127.0.0.1", port=PORT, user="admin", password=PASSWORD,
                            dbname="kivdb", **kwargs)
    conn.autocommit = True
    return conn


def one(conn, sql):
    with conn.cursor() as cur:
        cur.execute(sql)
        return cur.fetchone()[0]


def rows(conn, sql):
    with conn.cursor() as cur:
        cur.execute(sql)
        return cur.fetchall()


def failure(conn, sql):
    """Runs sql, which must fail: (error, seconds it ran)."""
    started = time.monotonic()
    try:
        with conn.cursor() as cur:
            cur.execute(sql)
    except psycopg2.Error as error:
        return error, time.monotonic() - started
    sys.exit("FAIL: %s did not fail" % sql)


def expect(error, pgcode, text, what):
    message = str(error).strip().splitlines()[0] if str(error).strip() else ""
    if error.pgcode != pgcode or text not in message:
        sys.exit("FAIL: %s: %s %r, expected %s %r" % (what, error.pgcode, message, pgcode, text))


def later(seconds, action):
    timer = threading.Timer(seconds, action)
    timer.start()
    return timer


def cancel(conn, _pid):
    conn.cancel()


def terminate(_conn, pid):
    if one(admin, "SELECT pg_terminate_backend(%d)" % pid) is not True:
        sys.exit("FAIL: pg_terminate_backend did not find session %d" % pid)


# How each stop is asked for, the error the statement then ends with (None: the connection
# closes) and when it is asked, in seconds after the statement's start.
STOPS = [("cancel", cancel, "57014", "canceling statement due to user request", 0.5),
         ("statement_timeout", None, "57014", "canceling statement due to statement timeout", 1.0),
         ("pg_terminate_backend", terminate, None, None, 0.5)]
LONG_STATEMENTS = [
    ("join", "SELECT count(*) FROM wide a JOIN wide b ON a.n = b.id + 1"),
    ("INSERT ... SELECT", "INSERT INTO wide2 SELECT * FROM wide"),
    ("generate_series", "SELECT count(*) FROM generate_series(1, 9000000) g WHERE g % 7 = 3")]


def stop_long_statement(what, sql, stop):
    """Stops sql as `stop` says; the seconds from the request to the statement's end."""
    name, ask, pgcode, text, at = stop
    conn = connect(options="-c statement_timeout=%d" % (at * 1000 if ask is None else 20000))
    pid = conn.get_backend_pid()
    asked = [time.monotonic() + at]  # statement_timeout: the statement's start plus the limit

    def ask_now():
        asked[0] = time.monotonic()
        ask(conn, pid)

    timer = later(at, ask_now) if ask else None
    error, _ = failure(conn, sql)
    took = time.monotonic() - asked[0]
    if timer:
        timer.join()
    if pgcode:
        expect(error, pgcode, text, "%s of the %s" % (name, what))
    elif not isinstance(error, psycopg2.OperationalError):
        sys.exit("FAIL: the %s's session, ended, heard %r" % (what, str(error)))
    conn.close()
    return took


def long_statement_stops(figures):
    with admin.cursor() as cur:
        cur.execute("CREATE TABLE wide (id int PRIMARY KEY, n int)")
        cur.execute("INSERT INTO wide SELECT g, g FROM generate_series(1, 2000000) g")
        cur.execute("CREATE TABLE wide2 (id int PRIMARY KEY, n int)")
    for what, sql in LONG_STATEMENTS:
        for stop in STOPS:
            took = stop_long_statement(what, sql, stop)
            # A second, with room for the sanitizer build under a suite running side by side.
            if took > 2.0:
                sys.exit("FAIL: the %s ended %.2f s after its %s" % (what, took, stop[0]))
            figures.append("%s %s %.0f ms" % (stop[0], what, took * 1000))
            # A new connection reads what the server holds (a T1000 kernel keeps its snapshot).
            reader = connect()
            if one(reader, "SELECT count(*) FROM wide2") != 0:
                sys.exit("FAIL: the INSERT ... SELECT stopped by %s kept rows" % stop[0])
            reader.close()


admin = connect()
figures = []
long_statement_stops(figures)
if LONG_ONLY:
    print("ok: " + ", ".join(figures))
    sys.exit(0)
with admin.cursor() as cur:
    cur.execute("CREATE TABLE big (id int PRIMARY KEY, n int)")
    cur.execute("INSERT INTO big SELECT g, 0 FROM generate_series(1, 300000) g")

# Cancel: each statement ends within a second of the CancelRequest and changes nothing.
for what, sql in [("PL loop", PL_LOOP),
                  ("UPDATE", "UPDATE big SET n = n + (SELECT count(*) FROM big b WHERE b.n > big.id)"),
                  ("join", LONG_JOIN)]:
    # A backstop, so that a cancel that is not heard fails the test instead of hanging it.
    conn = connect(options="-c statement_timeout=20s")
    cancelled_at = []
    later(1.0, lambda: (cancelled_at.append(time.monotonic()), conn.cancel()))
    error, _ = failure(conn, sql)
    took = time.monotonic() - cancelled_at[0]
    expect(error, "57014", "canceling statement due to user request", "cancel of " + what)
    # A second, with room for the sanitizer build under a suite running side by side.
    if took > 2.0:
        sys.exit("FAIL: the %s ended %.2f s after its cancel" % (what, took))
    figures.append("cancel %s %.0f ms" % (what, took * 1000))
    if one(conn, "SELECT 1") != 1:
        sys.exit("FAIL: the session is not usable after a cancel")
    conn.close()
if one(admin, "SELECT sum(n) FROM big") != 0:
    sys.exit("FAIL: a cancelled UPDATE changed rows")

# Inside a transaction the cancelled statement aborts the transaction, whose changes go.
conn = connect()
conn.autocommit = False
with conn.cursor() as cur:
    cur.execute("UPDATE big SET n = 5 WHERE id = 1")
later(0.5, conn.cancel)
error, _ = failure(conn, PL_LOOP)
expect(error, "57014", "canceling statement due to user request", "cancel in a transaction")
error, _ = failure(conn, "SELECT 1")
expect(error, "25P02", "current transaction is aborted", "statement after a cancel")
conn.rollback()
if one(admin, "SELECT n FROM big WHERE id = 1") != 0:
    sys.exit("FAIL: the aborted transaction's change stayed")
conn.close()

# statement_timeout, from SET and from the start-up options, cuts at its value.
for what, conn, sql in [("SET", connect(), "SET statement_timeout = '1s'"),
                        ("options", connect(options="-c statement_timeout=1000"), None)]:
    if sql:
        with conn.cursor() as cur:
            cur.execute(sql)
    if one(conn, "SHOW statement_timeout") != "1s":
        sys.exit("FAIL: statement_timeout from %s reads %s" % (what, one(conn, "SHOW statement_timeout")))
    error, took = failure(conn, PL_LOOP)
    expect(error, "57014", "canceling statement due to statement timeout", "statement_timeout")
    if not 0.95 <= took <= 1.3:
        sys.exit("FAIL: statement_timeout 1s (%s) cut after %.2f s" % (what, took))
    figures.append("statement_timeout 1s (%s) %.0f ms" % (what, took * 1000))
    conn.close()

# Lock waits: lock_timeout when set, else what statement_timeout leaves; a cancel ends one too.
holder = connect()
holder.autocommit = False
with holder.cursor() as cur:
    cur.execute("UPDATE big SET n = 1 WHERE id = 2")
# (The limits come with the start-up packet: a SET waits for the open transaction here.)
for what, options, pgcode, text in [
        ("lock_timeout", "-c lock_timeout=1s", "55P03", "canceling statement due to lock timeout"),
        ("statement_timeout", "-c statement_timeout=1000", "57014",
         "canceling statement due to statement timeout")]:
    waiter = connect(options=options)
    error, took = failure(waiter, "UPDATE big SET n = 2 WHERE id = 2")
    expect(error, pgcode, text, what + " in a lock wait")
    if not 0.95 <= took <= 1.3:
        sys.exit("FAIL: %s 1s ended a lock wait after %.2f s" % (what, took))
    figures.append("%s 1s in a lock wait %.0f ms" % (what, took * 1000))
    waiter.close()
waiter = connect(options="-c lock_timeout=5s")
later(0.5, waiter.cancel)
error, took = failure(waiter, "UPDATE big SET n = 2 WHERE id = 2")
expect(error, "57014", "canceling statement due to user request", "cancel of a lock wait")
if took > 1.5:
    sys.exit("FAIL: a cancelled lock wait ended after %.2f s" % took)

# Ending the idle holder rolls its transaction back and releases its row for the waiter.
holder_pid = holder.get_backend_pid()
if one(admin, "SELECT pg_terminate_backend(%d)" % holder_pid) is not True:
    sys.exit("FAIL: pg_terminate_backend did not find the holder")
try:
    with holder.cursor() as cur:
        cur.execute("SELECT 1")
    sys.exit("FAIL: the ended session still answers")
except psycopg2.OperationalError:
    pass
gone_by = time.monotonic() + 5
while holder_pid in [row[0] for row in rows(admin, "SELECT pid FROM pg_stat_activity")]:
    if time.monotonic() > gone_by:
        sys.exit("FAIL: the ended session is still listed")
    time.sleep(0.05)
with waiter.cursor() as cur:
    cur.execute("UPDATE big SET n = 0 WHERE id = 2")
if one(admin, "SELECT n FROM big WHERE id = 2") != 0:
    sys.exit("FAIL: the ended session's change stayed")

# ALTER SYSTEM KILL SESSION ends a session running a statement that holds the engine, without
# waiting for it.
target = connect()
target_pid = target.get_backend_pid()
outcome = []
runner = threading.Thread(target=lambda: outcome.append(failure(target, PL_LOOP)))
runner.start()
time.sleep(0.5)
started = time.monotonic()
with admin.cursor() as cur:
    cur.execute("ALTER SYSTEM KILL SESSION '%d'" % target_pid)
answered = time.monotonic() - started
runner.join(10)
if runner.is_alive() or answered > 1.0:
    sys.exit("FAIL: KILL SESSION answered after %.2f s, target ended: %s" % (answered, not runner.is_alive()))
# libpq reports the FATAL then the closed connection; psycopg2 keeps the last (psql shows both,
# see statement_stop.sh).
error, _ = outcome[0]
if not isinstance(error, psycopg2.OperationalError):
    sys.exit("FAIL: the killed session heard %r" % str(error))
figures.append("KILL SESSION answered in %.0f ms" % (answered * 1000))
print("ok: " + ", ".join(figures))
