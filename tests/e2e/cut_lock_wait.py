"""A statement cut while it waits for a row, inside an explicit transaction, compared with
PostgreSQL 15.

Usage: cut_lock_wait.py KIV_PORT PG_PORT ENGINE [ENGINE_LIMIT]
Session H holds row k = 1 of kv (SELECT ... FOR UPDATE in an open transaction). Session A runs
BEGIN; INSERT INTO m VALUES (1); then a statement that waits for that row and is cut (its
lock_timeout, its statement_timeout, a CancelRequest); then INSERT INTO m VALUES (2), ROLLBACK,
and the same INSERT in autocommit. The cut aborts A's transaction: ReadyForQuery says E, the
next statement fails 25P02, and afterwards m holds only the autocommit row. The same with the
waiting statement first after BEGIN, and after a savepoint A rolls back to before it commits.
Each case runs through the simple protocol, the extended
protocol and psycopg2, on both servers, and every answer (SQLSTATE or success, and the
transaction status ReadyForQuery reports) must be PostgreSQL's. With ENGINE_LIMIT, the wait is
also cut by the engine's own lock limit, which must answer as a lock_timeout does.
"""
import os
import socket
import struct
import sys
import threading
import time

import psycopg2
import psycopg2.extensions

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import extended_protocol  # noqa: E402  (the raw protocol-3 session)
from extended_protocol import cstr  # noqa: E402

KIV_PORT, PG_PORT, ENGINE = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
ENGINE_LIMIT = len(sys.argv) > 4
USERS = {KIV_PORT: "admin", PG_PORT: "postgres"}
CUT_AFTER = 0.3
# Every statement of the engines that wait for row locks; a T1000 kernel waits only in its
# locking reads, which run on the shared engine.
WAITERS = {"update": "UPDATE kv SET n = n + 100 WHERE k = 1",
           "for update": "SELECT n FROM kv WHERE k = 1 FOR UPDATE"}
if ENGINE == "t1000":
    del WAITERS["update"]
# How each cut is set up: statements before the wait (inside the transaction), whether a
# CancelRequest is sent, and what the engine limit case needs of PostgreSQL to answer alike.
CUTS = {"lock_timeout": (["SET lock_timeout = %d" % (CUT_AFTER * 1000)], False),
        "statement_timeout": (["SET statement_timeout = %d" % (CUT_AFTER * 1000)], False),
        "cancel": ([], True)}
PSYCOPG_STATUS = {psycopg2.extensions.TRANSACTION_STATUS_IDLE: "I",
                  psycopg2.extensions.TRANSACTION_STATUS_INTRANS: "T",
                  psycopg2.extensions.TRANSACTION_STATUS_INERROR: "E"}


class Raw(extended_protocol.Session):
    """A raw session that keeps its cancel key and answers (SQLSTATE or "ok", status byte)."""

    def __init__(self, port, protocol):
        self.port = port
        self.protocol = protocol
        self.key = None
        super().__init__(port, USERS[port])

    def close(self):
        self.sock.close()

    def until_ready(self):
        replies = super().until_ready()
        for kind, body in replies:
            if kind == "K":
                self.key = body
        return replies

    def cancel(self):
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as sock:
            sock.sendall(struct.pack("!ii", 16, 80877102) + self.key)

    def run(self, sql):
        """One statement, by a Query message or by Parse, Bind, Execute and Sync."""
        if self.protocol == "simple":
            self.send(b"Q", cstr(sql))
            return outcome(self.until_ready())
        self.parse(sql)
        self.bind([])
        self.execute()
        return outcome(self.sync())


def outcome(replies):
    errors = [body for kind, body in replies if kind == "E"]
    status = replies[-1][1].decode()
    if not errors:
        return ("ok", status)
    code = next(part[1:].decode() for part in errors[0].split(b"\0") if part[:1] == b"C")
    return (code, status)


class Psycopg:
    """psycopg2 in autocommit mode: the script sends BEGIN itself, and libpq's transaction
    status is what ReadyForQuery said."""

    def __init__(self, port):
        self.conn = psycopg2.connect(host="127.0.0.1", port=port, user=USERS[port],
                                     password="pw", dbname="kivdb", sslmode="disable")
        self.conn.autocommit = True

    def run(self, sql):
        code = "ok"
        try:
            with self.conn.cursor() as cur:
                cur.execute(sql)
        except psycopg2.Error as error:
            code = error.pgcode
        return (code, PSYCOPG_STATUS[self.conn.get_transaction_status()])

    def cancel(self):
        self.conn.cancel()

    def close(self):
        self.conn.close()


def client(port, kind):
    return Psycopg(port) if kind == "psycopg2" else Raw(port, kind)


# Where the wait stands in A's transaction: after a write, first after BEGIN, or after a write
# and a savepoint, to which A then rolls back and carries on (the cut aborts only what came
# after it, as in PostgreSQL). A T1000 kernel's transaction ends whole at a cut.
SHAPES = ["after a write", "as the first statement", "after a savepoint"]
if ENGINE == "t1000":
    SHAPES.remove("after a savepoint")


def cut_case(port, kind, waiter, cut, shape):
    """A's answers, the statements before the wait left out, and m afterwards."""
    setup, cancel = cut
    a = client(port, kind)
    answers = [a.run("BEGIN")]
    if shape != "as the first statement":
        answers.append(a.run("INSERT INTO m VALUES (1)"))
    if shape == "after a savepoint":
        answers.append(a.run("SAVEPOINT s"))
    for sql in setup:
        a.run(sql)
    timer = threading.Timer(CUT_AFTER, a.cancel) if cancel else None
    if timer:
        timer.start()
    answers.append(a.run(waiter))
    if timer:
        timer.join()
    answers.append(a.run("INSERT INTO m VALUES (2)"))
    if shape == "after a savepoint":
        answers += [a.run("ROLLBACK TO SAVEPOINT s"), a.run("INSERT INTO m VALUES (3)"),
                    a.run("COMMIT")]
    else:
        answers += [a.run("ROLLBACK"), a.run("INSERT INTO m VALUES (2)")]
    a.close()
    return answers, kept(port)


def kept(port):
    conn = Psycopg(port).conn
    with conn.cursor() as cur:
        cur.execute("SELECT k FROM m ORDER BY k")
        rows = [k for (k,) in cur.fetchall()]
        # Point deletes: a statement that cannot name its rows would wait for the holder.
        for k in rows:
            cur.execute("DELETE FROM m WHERE k = %d" % k)
    conn.close()
    return rows


def setup(port):
    conn = Psycopg(port).conn
    with conn.cursor() as cur:
        cur.execute("DROP TABLE IF EXISTS kv")
        cur.execute("DROP TABLE IF EXISTS m")
        cur.execute("CREATE TABLE kv (k INT PRIMARY KEY, n INT)")
        cur.execute("CREATE TABLE m (k INT PRIMARY KEY)")
        cur.execute("INSERT INTO kv VALUES (1, 0), (2, 0)")
    holder = Psycopg(port)
    for sql in ["BEGIN", "SELECT n FROM kv WHERE k = 1 FOR UPDATE"]:
        if holder.run(sql)[0] != "ok":
            fail("port %d: the holder could not take row 1" % port)
    return conn, holder


def fail(what):
    print("FAIL: " + what, file=sys.stderr)
    sys.exit(1)


def main():
    holders = [setup(port)[1] for port in (KIV_PORT, PG_PORT)]
    failures, cases = [], 0
    for kind in ["simple", "extended", "psycopg2"]:
        for waiter_name, waiter in WAITERS.items():
            for cut_name, cut in CUTS.items():
                for shape in SHAPES:
                    cases += 1
                    ours, theirs = (cut_case(port, kind, waiter, cut, shape)
                                    for port in (KIV_PORT, PG_PORT))
                    if ours != theirs:
                        failures.append("%s, %s cut by %s %s:\n  qorkivdb:   %r\n  postgresql: %r"
                                        % (kind, waiter_name, cut_name, shape, ours, theirs))
    if ENGINE_LIMIT:
        # PostgreSQL has no limit of its own: its lock_timeout gives the answers to match.
        started = time.monotonic()
        ours = cut_case(KIV_PORT, "psycopg2", list(WAITERS.values())[0], ([], False), SHAPES[0])
        waited = time.monotonic() - started
        theirs = cut_case(PG_PORT, "psycopg2", list(WAITERS.values())[0], CUTS["lock_timeout"],
                          SHAPES[0])
        cases += 1
        if ours != theirs:
            failures.append("cut by the engine's limit after %.1f s:\n  qorkivdb:   %r\n"
                            "  postgresql: %r" % (waited, ours, theirs))
    for holder in holders:
        holder.close()
    if failures:
        fail("%s: %d of %d cut waits answered otherwise than PostgreSQL:\n%s"
             % (ENGINE, len(failures), cases, "\n".join(failures)))
    print("ok: %s, %d cut waits answered as PostgreSQL" % (ENGINE, cases))


if __name__ == "__main__":
    main()
