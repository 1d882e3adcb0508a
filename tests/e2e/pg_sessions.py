"""Real psycopg2 sessions against the server under test, shared by the end-to-end scripts.

connect/run/check/fail, a statement run in the background while another session acts, a
server started from its configuration and waited for, and the writer of the crash cycles.
"""
import random
import subprocess
import sys
import threading
import time

import psycopg2


def fail(what):
    print("FAIL:", what, file=sys.stderr)
    sys.exit(1)


def check(condition, what):
    if not condition:
        fail(what)


def connect(port, user="admin", password="pw"):
    """An autocommit session: the scripts send BEGIN and COMMIT themselves."""
    conn = psycopg2.connect(host="127.0.0.1", port=port, user=user, password=password,
                            dbname="kivdb", sslmode="disable", connect_timeout=10)
    conn.autocommit = True
    return conn


def run(conn, sql):
    with conn.cursor() as cur:
        cur.execute(sql)
        return cur.fetchall() if cur.description else None


class Background:
    """One statement of a session on its own thread, so another session can act meanwhile."""

    def __init__(self, conn, sql):
        self.result = None
        self.error = None
        self.thread = threading.Thread(target=self._run, args=(conn, sql))
        self.thread.start()

    def _run(self, conn, sql):
        try:
            self.result = run(conn, sql)
        except psycopg2.Error as e:
            self.error = e

    def still_waiting_after(self, seconds):
        self.thread.join(seconds)
        return self.thread.is_alive()

    def finish(self, seconds):
        self.thread.join(seconds)
        check(not self.thread.is_alive(), "the background statement is still waiting")
        return self


def start_server(server, config, out_file, port):
    """The server process and a first session, once it accepts connections."""
    out = open(out_file, "a")
    proc = subprocess.Popen([server, "--config", config], stdout=out, stderr=subprocess.STDOUT)
    # A restart replays the whole log first: on the sanitizer build beside the whole suite that
    # took more than half a minute.
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            fail("server exited at start-up with %s" % proc.returncode)
        try:
            return proc, connect(port)
        except psycopg2.OperationalError:
            time.sleep(0.05)
    fail("server never accepted a connection")


class CrashWriter(threading.Thread):
    """Writes units (an autocommit row, a transaction of 2 to 5 rows ended by COMMIT or
    ROLLBACK, or a CALL of write_unit writing 2 to 5 rows) with ids the client knows, until its session breaks; notes which units were
    acknowledged. `row(id, first_id, kind, size)` gives the values of one row's INSERT."""

    def __init__(self, port, cycle, number, kinds, row):
        super().__init__()
        self.port = port
        self.base = (cycle * 100 + number) * 100000
        self.kinds = kinds
        self.row = row
        self.units = []  # [ids, kind, acknowledged]; kind: "auto", "commit", "rollback", "call"

    def run(self):
        rng = random.Random(self.base)
        try:
            cur = connect(self.port).cursor()
        except psycopg2.Error:
            return
        next_id = self.base
        while True:
            kind = rng.choice(self.kinds)
            size = 1 if kind == "auto" else rng.randint(2, 5)
            ids = list(range(next_id, next_id + size))
            next_id += size
            unit = [ids, kind, False]
            self.units.append(unit)
            try:
                if kind == "call":
                    # The procedure write_unit(first, size) the caller created writes the unit
                    # itself, ending a transaction after each row.
                    cur.execute("CALL write_unit(%d, %d)" % (ids[0], size))
                else:
                    if kind != "auto":
                        cur.execute("BEGIN")
                    for i in ids:
                        cur.execute("INSERT INTO t VALUES (%s)" % self.row(i, ids[0], kind, size))
                    if kind != "auto":
                        cur.execute(kind.upper())
                unit[2] = True
            except psycopg2.Error:
                return
