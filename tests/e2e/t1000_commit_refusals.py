"""T1000 COMMITs under writers of the same rows, volatile defaults, a session holding the shared
engine and CancelRequests: every COMMIT a client can retry is refused with 40001, and what each
client was answered is what the server holds.

Usage: t1000_commit_refusals.py PHASE PORT FILE
PHASE load: six writers run transactions that add 1 to one of two rows (setting a random() value
  and leaving a default of clock_timestamp() to the table) and record a token in a table whose
  other columns are defaults of now(), random() and gen_random_uuid(); a seventh session keeps
  taking row locks on the shared engine with SELECT ... FOR UPDATE, so that COMMITs wait for it;
  a canceller sends CancelRequests to the writers at random, and half the writers wait for a lock
  only 5 ms. A COMMIT answered COMMIT keeps its
  token and increment; one refused (40001, or 57014 for a cancel the client sent) keeps nothing,
  and no COMMIT fails any other way. FILE receives what the server must hold.
PHASE check: after a restart the server holds exactly what FILE says.
"""
import json
import random
import sys
import threading
import time

import psycopg2
import psycopg2.extensions

from pg_sessions import check, connect, fail, run

PHASE, PORT, FILE = sys.argv[1], int(sys.argv[2]), sys.argv[3]
WRITERS = 6
TRANSACTIONS = 60
COMMIT_REFUSALS = ("40001", "57014")
# A statement of the transaction before its COMMIT may be cancelled, or answer 25P02 once one
# was; the transaction then ends with ROLLBACK.
STATEMENT_FAILURES = ("57014", "25P02")


def end_transaction(cur):
    """ROLLBACK, sent again when a CancelRequest meant for the statement before lands on it."""
    for _ in range(10):
        try:
            cur.execute("ROLLBACK")
            return
        except psycopg2.Error as error:
            if error.pgcode != "57014":
                raise
    fail("ROLLBACK cancelled ten times over")


def held(conn):
    """What the server holds: each row's count, and the tokens recorded."""
    rows = dict(run(conn, "SELECT k, v FROM hot"))
    tokens = sorted(t for (t,) in run(conn, "SELECT token FROM hist"))
    return {"hot": {str(k): v for k, v in rows.items()}, "tokens": tokens}


class Writer(threading.Thread):
    def __init__(self, number):
        super().__init__()
        self.number = number
        self.conn = connect(PORT)
        # Half the writers give up a lock wait sooner than the session holding the shared
        # engine lets it go: their COMMITs run out of time as well as into cancels.
        if number % 2 == 1:
            run(self.conn, "SET lock_timeout = '5ms'")
        self.committed = []  # (k, token)
        self.refusals = {}
        self.error = None

    def transaction(self, rng, token):
        """True when the COMMIT was answered COMMIT."""
        k = rng.choice((1, 2))
        cur = self.conn.cursor()
        try:
            cur.execute("BEGIN")
            cur.execute("UPDATE hot SET v = v + 1, r = random() WHERE k = %d" % k)
            cur.execute("INSERT INTO hist (token, k) VALUES ('%s', %d)" % (token, k))
        except psycopg2.Error as error:
            if error.pgcode not in STATEMENT_FAILURES:
                raise
            end_transaction(cur)
            return None
        try:
            cur.execute("COMMIT")
        except psycopg2.Error as error:
            if error.pgcode not in COMMIT_REFUSALS:
                raise
            why = "%s %s" % (error.pgcode, "lock" if "lock" in str(error) else "rows")
            self.refusals[why] = self.refusals.get(why, 0) + 1
            check(self.conn.get_transaction_status() == psycopg2.extensions.TRANSACTION_STATUS_IDLE,
                  "a refused COMMIT left the session in a transaction")
            return None
        if cur.statusmessage != "COMMIT":
            return None
        return k

    def run(self):
        rng = random.Random(self.number)
        try:
            for i in range(TRANSACTIONS):
                token = "w%d-%d" % (self.number, i)
                k = self.transaction(rng, token)
                if k is not None:
                    self.committed.append((k, token))
        except psycopg2.Error as error:
            self.error = "%s %s" % (error.pgcode, error)


class LockHolder(threading.Thread):
    """Holds a row lock on the shared engine for a few milliseconds at a time."""

    def __init__(self):
        super().__init__()
        self.conn = connect(PORT)
        self.stop = threading.Event()

    def run(self):
        cur = self.conn.cursor()
        while not self.stop.is_set():
            try:
                cur.execute("BEGIN")
                cur.execute("SELECT v FROM hot WHERE k = 3 FOR UPDATE")
                time.sleep(0.02)
                cur.execute("COMMIT")
            except psycopg2.Error:
                end_transaction(cur)


def load():
    conn = connect(PORT)
    for sql in ("CREATE TABLE hot (k INT PRIMARY KEY, v INT, r DOUBLE PRECISION,"
                " at TIMESTAMPTZ DEFAULT clock_timestamp())",
                "CREATE TABLE hist (token TEXT PRIMARY KEY, k INT, at TIMESTAMPTZ DEFAULT now(),"
                " r DOUBLE PRECISION DEFAULT random(), u UUID DEFAULT gen_random_uuid())",
                "INSERT INTO hot (k, v) VALUES (1, 0), (2, 0), (3, 0)"):
        run(conn, sql)
    writers = [Writer(n) for n in range(WRITERS)]
    holder = LockHolder()
    holder.start()
    for writer in writers:
        writer.start()
    rng = random.Random(7)
    while any(w.is_alive() for w in writers):
        time.sleep(rng.uniform(0.0, 0.01))
        rng.choice(writers).conn.cancel()
    holder.stop.set()
    holder.join()
    for writer in writers:
        writer.join()
        check(writer.error is None, "writer %d: %s" % (writer.number, writer.error))
    committed = [c for w in writers for c in w.committed]
    refusals = {}
    for w in writers:
        for code, n in w.refusals.items():
            refusals[code] = refusals.get(code, 0) + n
    print("committed %d, refused %s" % (len(committed), refusals))
    check(committed, "no transaction committed")
    expected = {"hot": {"1": sum(1 for k, _ in committed if k == 1),
                        "2": sum(1 for k, _ in committed if k == 2), "3": 0},
                "tokens": sorted(t for _, t in committed)}
    got = held(conn)
    check(got == expected, "the server holds %s, its clients were answered %s" % (got, expected))
    with open(FILE, "w") as out:
        json.dump(expected, out)


def check_restarted():
    with open(FILE) as source:
        expected = json.load(source)
    got = held(connect(PORT))
    check(got == expected, "after the restart the server holds %s, not %s" % (got, expected))


if PHASE == "load":
    load()
elif PHASE == "check":
    check_restarted()
else:
    fail("unknown phase " + PHASE)
