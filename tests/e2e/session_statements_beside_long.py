"""Statements that touch no table data, and writers beside a long read of a transaction that
wrote, answer while a long statement of another session still runs.

Usage: session_statements_beside_long.py PORT
A PL loop (autocommit, then inside a transaction) and an UPDATE of every row of a large table run
in one session; meanwhile another session's SET, SHOW, RESET, DISCARD ALL, PREPARE, DEALLOCATE,
LISTEN, UNLISTEN, an empty BEGIN/COMMIT and a ROLLBACK with nothing open answer, through the simple protocol and the extended
one, before the long statement ends. Then one session opens a transaction, writes a row and runs
a long read; other sessions' point INSERTs and UPDATEs of other tables answer before the read
ends, and the read counts what it should.
"""
import sys
import time

from libpq_params import Session
from pg_sessions import Background, check, connect, run

PORT = int(sys.argv[1])
DSN = "host=127.0.0.1 port=%d user=admin password=pw dbname=kivdb sslmode=disable" % PORT
# How long the long statements are made to run, calibrated on this build.
LONG = 4.0

SESSION_STATEMENTS = [
    "SET application_name = 'pool'",
    "SET statement_timeout = 0",
    "SET TIME ZONE 'UTC'",
    "SHOW application_name",
    "RESET ALL",
    "DISCARD ALL",
    "PREPARE {name} AS SELECT b FROM rt WHERE a = 1",
    "DEALLOCATE {name}",
    "LISTEN ch",
    "UNLISTEN ch",
    "BEGIN",
    "COMMIT",
    "ROLLBACK",
]


def seconds_of(conn, sql):
    start = time.monotonic()
    run(conn, sql)
    return time.monotonic() - start


def pl_loop(iterations):
    return ("DO $$ DECLARE x bigint := 0; BEGIN FOR i IN 1..%d LOOP x := x + 1; END LOOP; END $$"
            % iterations)


def calibrated_loop(conn):
    per_million = seconds_of(conn, pl_loop(1_000_000))
    return pl_loop(int(LONG / max(per_million, 1e-3) * 1_000_000))


def calibrated_read(conn):
    per_million = seconds_of(conn, "SELECT count(*) FROM generate_series(1, 1000000) g "
                                   "WHERE g % 7 = 3")
    rows = int(LONG / max(per_million, 1e-3) * 1_000_000)
    return rows, "SELECT count(*) FROM generate_series(1, %d) g WHERE g %% 7 = 3" % rows


def simple(conn):
    def execute(sql):
        run(conn, sql)
    return execute


def extended(session):
    def execute(sql):
        ok, state, message = session.execute(sql, [])
        check(ok, "extended %s: %s %s" % (sql, state, message))
    return execute


def answers_beside(running, what, roads):
    """Every session statement answers, on each road, while `running` has not ended."""
    for road, execute in roads:
        for template in SESSION_STATEMENTS:
            sql = template.format(name="p_" + road)
            execute(sql)
            check(running.still_waiting_after(0),
                  "%s %s answered only once the %s had ended (calibrate LONG if it is short)"
                  % (road, sql, what))


def beside_long_statements(long_session, roads):
    loop = calibrated_loop(long_session)
    running = Background(long_session, loop)
    time.sleep(0.3)
    answers_beside(running, "PL loop", roads)
    running.finish(120)
    check(running.error is None, "PL loop: %r" % running.error)

    run(long_session, "BEGIN")
    running = Background(long_session, loop)
    time.sleep(0.3)
    answers_beside(running, "PL loop in a transaction", roads)
    running.finish(120)
    check(running.error is None, "PL loop in a transaction: %r" % running.error)
    run(long_session, "COMMIT")

    rows = 50_000
    run(long_session, "INSERT INTO big SELECT g, 0 FROM generate_series(1, %d) g" % rows)
    per_row = seconds_of(long_session, "UPDATE big SET n = n + 1") / rows
    more = min(int(LONG / max(per_row, 1e-7)), 2_000_000) - rows
    if more > 0:
        run(long_session, "INSERT INTO big SELECT g, 1 FROM generate_series(%d, %d) g"
            % (rows + 1, rows + more))
    running = Background(long_session, "UPDATE big SET n = n + 1")
    time.sleep(0.3)
    answers_beside(running, "UPDATE", roads)
    running.finish(120)
    check(running.error is None, "UPDATE: %r" % running.error)


def writers_beside_read_of_written_transaction(reader, writer):
    rows, read = calibrated_read(reader)
    run(reader, "BEGIN")
    run(reader, "INSERT INTO mine VALUES (1)")
    running = Background(reader, read)
    time.sleep(0.3)
    run(writer, "INSERT INTO rt VALUES (500, 0)")
    run(writer, "UPDATE rt SET b = b + 1 WHERE a = 1")
    run(writer, "INSERT INTO other VALUES (1, 1)")
    check(running.still_waiting_after(0),
          "the writers answered only once the read of a transaction that wrote had ended")
    running.finish(120)
    check(running.error is None, "read in the transaction: %r" % running.error)
    expected = (rows - 3) // 7 + 1 if rows >= 3 else 0
    check(running.result == [(expected,)], "the read counted %r" % running.result)
    # The transaction reads its own row, and goes on after the read.
    check(run(reader, "SELECT count(*) FROM mine") == [(1,)], "own row inside the transaction")
    run(reader, "UPDATE rt SET b = b + 10 WHERE a = 2")
    run(reader, "COMMIT")
    check(run(writer, "SELECT b FROM rt WHERE a IN (1, 2, 500) ORDER BY a") == [(1,), (10,), (0,)],
          "rows after both sessions")
    check(run(writer, "SELECT count(*) FROM mine") == [(1,)], "the transaction's row")


def main():
    setup = connect(PORT)
    run(setup, "CREATE TABLE rt (a integer PRIMARY KEY, b integer)")
    run(setup, "INSERT INTO rt SELECT g, 0 FROM generate_series(1, 100) g")
    run(setup, "CREATE TABLE other (a integer PRIMARY KEY, b integer)")
    run(setup, "CREATE TABLE mine (a integer)")
    run(setup, "CREATE TABLE big (id integer PRIMARY KEY, n integer)")
    params = Session(DSN)
    roads = [("simple", simple(connect(PORT))), ("extended", extended(params))]
    beside_long_statements(connect(PORT), roads)
    writers_beside_read_of_written_transaction(connect(PORT), connect(PORT))
    params.close()
    print("ok")


main()
