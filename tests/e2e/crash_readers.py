"""Writers in transactions and readers beside them, against a server killed at random moments.

Usage: crash_readers.py SERVER_BIN CONFIG OUT_FILE CYCLES
Each cycle starts the server, lets 8 sessions write small BEGIN ... COMMIT (or ROLLBACK)
transactions and autocommit rows while 8 sessions read the table over and over, kills the
server (-9) at a random moment and restarts it. Every row carries its unit's first id and its
unit's size (negative for a unit that is rolled back), so a reader checks each answer on its
own: every unit it sees is whole and none is a rolled-back one. After each restart every
acknowledged unit is back whole and no rolled-back one is.
"""
import random
import re
import signal
import sys
import threading
import time

import psycopg2

from pg_sessions import CrashWriter, connect, fail, start_server

SERVER, CONFIG, OUT, CYCLES = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
PORT = int(re.search(r"^port = (\d+)$", open(CONFIG).read(), re.M).group(1))
WRITERS = 8
READERS = 8
KINDS = ["auto", "commit", "commit", "rollback"]
failures = []


def writer(cycle, number):
    """Each row carries its unit's first id and size, negative for a rolled-back unit."""
    return CrashWriter(PORT, cycle, number, KINDS, lambda i, first, kind, size: "%d, %d, %d" % (
        i, first, -size if kind == "rollback" else size))


def torn_units(rows):
    """The units seen in part, and the rolled-back units seen at all."""
    seen = {}
    for unit, size in rows:
        count, _ = seen.get(unit, (0, size))
        seen[unit] = (count + 1, size)
    return [(unit, count, size) for unit, (count, size) in seen.items()
            if size < 0 or count != size]


class Reader(threading.Thread):
    def __init__(self):
        super().__init__()
        self.reads = 0

    def run(self):
        try:
            cur = connect(PORT).cursor()
        except psycopg2.Error:
            return
        while True:
            try:
                cur.execute("SELECT unit, size FROM t")
                rows = cur.fetchall()
            except psycopg2.Error:
                return
            torn = torn_units(rows)
            if torn:
                failures.append("a reader saw uncommitted or rolled-back rows: %s" % torn[:3])
                return
            self.reads += 1


def check_restart(rows, writers):
    torn = torn_units([(unit, size) for _, unit, size in rows])
    if torn:
        fail("after restart, torn or rolled-back units: %s" % torn[:3])
    present = {i for i, _, _ in rows}
    acked = 0
    for w in writers:
        for ids, kind, acknowledged in w.units:
            if kind != "rollback" and acknowledged:
                if not all(i in present for i in ids):
                    fail("acknowledged %s %s lost" % (kind, ids))
                acked += 1
    return acked


known = []
proc, admin = start_server(SERVER, CONFIG, OUT, PORT)
admin.cursor().execute("CREATE TABLE t (id INTEGER PRIMARY KEY, unit INTEGER, size INTEGER)")
for cycle in range(CYCLES):
    writers = [writer(cycle, n) for n in range(WRITERS)]
    readers = [Reader() for _ in range(READERS)]
    for thread in writers + readers:
        thread.start()
    time.sleep(random.uniform(0.2, 0.6))
    proc.send_signal(signal.SIGKILL)
    proc.wait()
    for thread in writers + readers:
        thread.join(30)
    if failures:
        fail(failures[0])
    known.extend(writers)
    proc, admin = start_server(SERVER, CONFIG, OUT, PORT)
    cur = admin.cursor()
    cur.execute("SELECT id, unit, size FROM t")
    acked = check_restart(cur.fetchall(), known)
    print("cycle %d: %d acknowledged units, %d reads" %
          (cycle + 1, acked, sum(r.reads for r in readers)))
proc.send_signal(signal.SIGTERM)
proc.wait()
print("ok")
