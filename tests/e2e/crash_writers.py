"""Eight writer sessions against a server that is killed at random moments.

Usage: crash_writers.py SERVER_BIN CONFIG OUT_FILE CYCLES STOP_SIGNAL
Each cycle starts the server, lets 8 sessions write autocommit INSERTs, small BEGIN ... COMMIT
(or ROLLBACK) transactions and CALLs of a procedure that commits or rolls back after each row
it inserts, with ids the client knows, stops the server with STOP_SIGNAL (KILL or TERM) at a
random moment, restarts it and checks: every acknowledged id is back exactly once with the
value it was written with, every acknowledged transaction is back whole, none that was rolled
back is, an unacknowledged one is back whole or not at all, and what a procedure committed
comes back in the order it committed it, all of it once the CALL was acknowledged.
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
KINDS = ["auto", "auto", "commit", "commit", "rollback", "call"]
# write_unit's rows: every third id is rolled back, each other one committed on its own.
WRITE_UNIT = """CREATE PROCEDURE write_unit(first int, size int) LANGUAGE plpgsql AS $$
BEGIN
    FOR i IN first..first + size - 1 LOOP
        INSERT INTO t VALUES (i, first);
        IF i % 3 = 0 THEN ROLLBACK; ELSE COMMIT; END IF;
    END LOOP;
END $$"""


def committed_by_call(ids):
    return [i for i in ids if i % 3 != 0]


def writer(cycle, number):
    return CrashWriter(PORT, cycle, number, KINDS, lambda i, first, kind, size: "%d, %d" % (i, first))


def check_call(ids, counts, acknowledged):
    if any(i in counts for i in ids if i % 3 == 0):
        fail("a row write_unit rolled back came back: %s" % ids)
    committed = committed_by_call(ids)
    back = [i in counts for i in committed]
    # Each row was committed on its own, in order: what came back is a leading part of them.
    if back != sorted(back, reverse=True):
        fail("CALL %s came back out of order: %s" % (ids, back))
    if acknowledged and not all(back):
        fail("acknowledged CALL %s came back with %d of %d rows" % (ids, sum(back), len(back)))


def check(rows, writers):
    counts = {}
    values = {}
    for i, tx in rows:
        counts[i] = counts.get(i, 0) + 1
        values[i] = tx
    dup = [i for i, n in counts.items() if n > 1]
    if dup:
        fail("ids back more than once: %s" % dup[:5])
    acked = 0
    for w in writers:
        for ids, kind, acknowledged in w.units:
            wrong = [i for i in ids if i in values and values[i] != ids[0]]
            if wrong:
                fail("ids %s came back with other values: %s" % (wrong, [values[i] for i in wrong]))
            if kind == "call":
                check_call(ids, counts, acknowledged)
                acked += acknowledged
                continue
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
admin.cursor().execute(WRITE_UNIT)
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
    cur.execute("SELECT id, tx FROM t")
    acked = check(cur.fetchall(), known)
    print("cycle %d: %d acknowledged units checked" % (cycle + 1, acked))
proc.send_signal(signal.SIGTERM)
proc.wait()
print("ok")
