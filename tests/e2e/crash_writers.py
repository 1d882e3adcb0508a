"""Eight writer sessions against a server that is killed at random moments.

Usage: crash_writers.py SERVER_BIN CONFIG OUT_FILE CYCLES STOP_SIGNAL
Each cycle starts the server, lets 8 sessions write autocommit INSERTs and small BEGIN ...
COMMIT (or ROLLBACK) transactions with ids the client knows, stops the server with STOP_SIGNAL
(KILL or TERM) at a random moment, restarts it and checks: every acknowledged id is back
exactly once, every acknowledged transaction is back whole, none that was rolled back is, and
an unacknowledged one is back whole or not at all.
"""
import random
import re
import signal
import subprocess
import sys
import threading
import time

import psycopg2

SERVER, CONFIG, OUT, CYCLES, STOP = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
PORT = int(re.search(r"^port = (\d+)$", open(CONFIG).read(), re.M).group(1))
WRITERS = 8


def fail(what):
    print("FAIL:", what, file=sys.stderr)
    sys.exit(1)


def start_server():
    out = open(OUT, "a")
    proc = subprocess.Popen([SERVER, "--config", CONFIG], stdout=out, stderr=subprocess.STDOUT)
    for _ in range(600):
        if proc.poll() is not None:
            fail("server exited at start-up with %s" % proc.returncode)
        try:
            return proc, connect()
        except psycopg2.OperationalError:
            time.sleep(0.05)
    fail("server never accepted a connection")


def connect():
    conn = psycopg2.connect(host="127.0.0.1", port=PORT, user="admin", password="pw",
                            dbname="kivdb", sslmode="disable", connect_timeout=10)
    conn.autocommit = True
    return conn


class Writer(threading.Thread):
    """Writes until its session breaks; notes what was acknowledged."""

    def __init__(self, cycle, number):
        super().__init__()
        self.base = (cycle * 100 + number) * 100000
        self.units = []  # (ids, kind, acknowledged); kind: "auto", "commit", "rollback"

    def run(self):
        rng = random.Random(self.base)
        try:
            conn = connect()
            cur = conn.cursor()
        except psycopg2.Error:
            return
        next_id = self.base
        while True:
            kind = rng.choice(["auto", "auto", "commit", "commit", "rollback"])
            size = 1 if kind == "auto" else rng.randint(2, 5)
            ids = list(range(next_id, next_id + size))
            next_id += size
            unit = [ids, kind, False]
            self.units.append(unit)
            try:
                if kind != "auto":
                    cur.execute("BEGIN")
                for i in ids:
                    cur.execute("INSERT INTO t VALUES (%d, %d)" % (i, ids[0]))
                if kind != "auto":
                    cur.execute(kind.upper())
                unit[2] = True
            except psycopg2.Error:
                return


def check(rows, writers):
    counts = {}
    for (i,) in rows:
        counts[i] = counts.get(i, 0) + 1
    dup = [i for i, n in counts.items() if n > 1]
    if dup:
        fail("ids back more than once: %s" % dup[:5])
    acked = 0
    for w in writers:
        for ids, kind, acknowledged in w.units:
            back = sum(1 for i in ids if i in counts)
            if kind == "rollback" and back:
                fail("rolled-back transaction %s came back (%d rows)" % (ids, back))
            if kind != "rollback" and acknowledged and back != len(ids):
                fail("acknowledged %s %s came back with %d of %d rows" % (kind, ids, back, len(ids)))
            if kind == "commit" and back not in (0, len(ids)):
                fail("unacknowledged transaction %s came back with %d of %d rows"
                     % (ids, back, len(ids)))
            acked += acknowledged and kind != "rollback"
    return acked


known = []
proc, admin = start_server()
admin.cursor().execute("CREATE TABLE t (id INTEGER, tx INTEGER)")
for cycle in range(CYCLES):
    writers = [Writer(cycle, n) for n in range(WRITERS)]
    for w in writers:
        w.start()
    time.sleep(random.uniform(0.1, 0.6))
    proc.send_signal(signal.SIGKILL if STOP == "KILL" else signal.SIGTERM)
    code = proc.wait()
    for w in writers:
        w.join(30)
    if STOP == "TERM" and code != 0:
        fail("exit status %s after SIGTERM" % code)
    known.extend(writers)
    proc, admin = start_server()
    cur = admin.cursor()
    cur.execute("SELECT id FROM t")
    acked = check(cur.fetchall(), known)
    print("cycle %d: %d acknowledged units checked" % (cycle + 1, acked))
proc.send_signal(signal.SIGTERM)
proc.wait()
print("ok")
