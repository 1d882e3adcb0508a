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
import sys
import time

from pg_sessions import CrashWriter, fail, start_server

SERVER, CONFIG, OUT, CYCLES, STOP = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
PORT = int(re.search(r"^port = (\d+)$", open(CONFIG).read(), re.M).group(1))
WRITERS = 8
KINDS = ["auto", "auto", "commit", "commit", "rollback"]


def writer(cycle, number):
    return CrashWriter(PORT, cycle, number, KINDS, lambda i, first, kind, size: "%d, %d" % (i, first))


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
proc, admin = start_server(SERVER, CONFIG, OUT, PORT)
admin.cursor().execute("CREATE TABLE t (id INTEGER, tx INTEGER)")
for cycle in range(CYCLES):
    writers = [writer(cycle, n) for n in range(WRITERS)]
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
    proc, admin = start_server(SERVER, CONFIG, OUT, PORT)
    cur = admin.cursor()
    cur.execute("SELECT id FROM t")
    acked = check(cur.fetchall(), known)
    print("cycle %d: %d acknowledged units checked" % (cycle + 1, acked))
proc.send_signal(signal.SIGTERM)
proc.wait()
print("ok")
