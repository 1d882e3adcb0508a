"""Statements that touch no table data answer at once while another session holds a write
transaction open: through the simple protocol (psycopg2) and the extended one (libpq's
PQexecParams: Parse, Bind, Describe, Execute, Sync), as drivers and pools send them."""
import sys
import time

import psycopg2

from libpq_params import Session

PORT = int(sys.argv[1])
DSN = "host=127.0.0.1 port=%d user=admin password=pw dbname=kivdb sslmode=disable" % PORT
# Far below the lock timeout a wait would last, far above an answer on a loaded machine.
BOUND = 2.0

SESSION_STATEMENTS = [
    "SET application_name = 'pool'",
    "SET search_path = public",
    "SET TIME ZONE 'UTC'",
    "SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL READ COMMITTED",
    "SET TRANSACTION ISOLATION LEVEL READ COMMITTED",
    "RESET ALL",
    "DISCARD ALL",
    "SHOW search_path",
    "EXPLAIN SELECT bal FROM acc WHERE id = 1",
    "LISTEN ch",
    "UNLISTEN ch",
    "NOTIFY ch, 'x'",
    "PREPARE {name} AS SELECT bal FROM acc WHERE id = 1",
    "DEALLOCATE {name}",
]



def check(condition, what):
    # The first wait already shows the fault; the next ones would only add their timeouts.
    if not condition:
        print(what)
        sys.exit(1)


def timed(run, sql):
    start = time.monotonic()
    error = run(sql)
    return time.monotonic() - start, error


def simple(conn):
    def run(sql):
        try:
            with conn.cursor() as cur:
                cur.execute(sql)
            return None
        except psycopg2.Error as e:
            return "%s %s" % (e.pgcode, str(e).strip())
    return run


def extended(session):
    def run(sql):
        ok, state, message = session.execute(sql, [])
        return None if ok else "%s %s" % (state, message)
    return run


setup = psycopg2.connect(DSN)
setup.autocommit = True
with setup.cursor() as cur:
    cur.execute("DROP TABLE IF EXISTS acc")
    cur.execute("CREATE TABLE acc (id INTEGER PRIMARY KEY, bal INTEGER)")
    cur.execute("INSERT INTO acc VALUES (1, 0), (2, 0)")

# One transaction holding a row, one holding the whole engine (DDL): neither holds back a
# statement that touches no table data.
for holding in ["UPDATE acc SET bal = bal + 1 WHERE id = 1", "CREATE TABLE held (a INTEGER)"]:
    holder = psycopg2.connect(DSN)
    with holder.cursor() as cur:
        cur.execute(holding)  # psycopg2 opens the transaction with BEGIN
    asking = psycopg2.connect(DSN)
    asking.autocommit = True
    params = Session(DSN)
    slowest = 0.0
    for template in SESSION_STATEMENTS:
        for road, run in (("simple", simple(asking)), ("extended", extended(params))):
            sql = template.format(name="by_" + road)
            elapsed, error = timed(run, sql)
            slowest = max(slowest, elapsed)
            check(error is None, "%s %s beside %r: %s" % (road, sql, holding, error))
            check(elapsed < BOUND, "%s %s beside %r took %.1f s" % (road, sql, holding, elapsed))
    # Inside the asking session's own transaction too.
    asking.autocommit = False
    elapsed, error = timed(simple(asking), "SET LOCAL application_name = 'tx'")
    check(error is None and elapsed < BOUND,
          "SET LOCAL in a transaction: %s, %.1f s" % (error, elapsed))
    asking.rollback()
    print("slowest beside %r: %.1f ms" % (holding, slowest * 1000))
    holder.rollback()
    holder.close()
    asking.close()
    params.close()

print("ok")
