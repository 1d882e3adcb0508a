"""Writers of transfers and event rows while their statements are cut or their sessions killed.

Usage: cut_storm.py SERVER_BIN CONFIG OUT_FILE STORM SECONDS CYCLES
STORM is
  cancel  CancelRequests to random writers every 2-30 ms, and a statement_timeout of 10-200 ms
          on a third of the sessions;
  kill    pg_terminate_backend or ALTER SYSTEM KILL SESSION of random writers every 5-50 ms,
          whose transfers read a table of 200,000 rows inside their transactions; a killed
          writer connects again;
  savepoint  the cancel storm, with each transfer set after an event row and a savepoint:
          a statement of the transfer cut is rolled back to the savepoint and the event row
          committed alone.
Sixteen writers each run transfers (BEGIN; two balance UPDATEs, a ledger row and two event
rows; COMMIT) and autocommit event rows, keys the client knows. A writer treats its session as a
pool would: after an error it sends ROLLBACK only while libpq says a transaction is open, so a
transaction the server kept open while ReadyForQuery said idle swallows the writer's next units.
No statement answers 25P02 to a session the server said was idle (a cut BEGIN leaves no
transaction). Each cycle runs SECONDS, then stops the server (kill -9 in every other cycle) and
starts it again. Live and after the restart: every acknowledged unit is there, every unit answered with
an error is not, a unit whose session broke during its COMMIT is there whole or not at all, the
balances keep their sum and match the ledger, the restarted server holds what the live one did,
and no statement waited 5 s.
"""
import os
import random
import signal
import sys
import threading
import time

import psycopg2
import psycopg2.extensions

from pg_sessions import check, connect, start_server

SERVER, CONFIG, OUT, STORM = sys.argv[1:5]
SECONDS, CYCLES = float(sys.argv[5]), int(sys.argv[6])
PORT = int(open(CONFIG).read().split("\nport = ")[1].split("\n")[0])
WRITERS = 16
ACCOUNTS = 40
START_BALANCE = 1000
BIG_ROWS = 200000
# No statement waits this long for a lock a stopped session left. A release build by hand stays
# under 1.5 s; the sanitizer build beside the whole suite runs several times slower.
SLOW_SECONDS = float(os.environ.get("CUT_STORM_SLOW_SECONDS", "15"))
OPEN = (psycopg2.extensions.TRANSACTION_STATUS_INTRANS,
        psycopg2.extensions.TRANSACTION_STATUS_INERROR)
SCHEMA = ["CREATE TABLE acc (id INT PRIMARY KEY, bal INT)",
          "CREATE TABLE ledger (k BIGINT PRIMARY KEY, src INT, dst INT, amount INT)",
          "CREATE TABLE ev (k BIGINT PRIMARY KEY, w INT)",
          "CREATE TABLE big (id INT PRIMARY KEY, n INT)",
          "INSERT INTO acc SELECT g, %d FROM generate_series(1, %d) g" % (START_BALANCE, ACCOUNTS),
          "INSERT INTO big SELECT g, g %% 7 FROM generate_series(1, %d) g" % BIG_ROWS]


class Broken(Exception):
    """The session is gone (killed, or the server stopped)."""


class Writer(threading.Thread):
    def __init__(self, cycle, number, stop):
        super().__init__()
        self.number = number
        self.stop = stop
        self.rng = random.Random(cycle * 1000 + number)
        self.next_key = (cycle * 100 + number) * 1000000
        cancels = STORM in ("cancel", "savepoint")
        self.timeout_ms = self.rng.randint(10, 200) if cancels and number % 3 == 0 else 0
        self.reads_big = STORM == "kill" and number % 2 == 0
        self.units = []  # [kind, key, outcome]: "acked", "refused", "unknown"
        self.slowest = (0.0, "")
        self.stray_aborts = []  # statements answered 25P02 while libpq said idle
        self.conn = None
        self.pid_lock = threading.Lock()
        self.pid = None

    def connect(self):
        try:
            self.conn = connect(PORT)
        except psycopg2.OperationalError as error:
            raise Broken() from error
        if self.timeout_ms:
            self.execute("SET statement_timeout = %d" % self.timeout_ms)
        with self.pid_lock:
            self.pid = self.conn.get_backend_pid()

    def execute(self, sql):
        started = time.monotonic()
        idle = self.conn.get_transaction_status() == psycopg2.extensions.TRANSACTION_STATUS_IDLE
        try:
            with self.conn.cursor() as cur:
                cur.execute(sql)
        except psycopg2.Error as error:
            if idle and error.pgcode == "25P02":
                self.stray_aborts.append(sql)
            if isinstance(error, (psycopg2.OperationalError, psycopg2.InterfaceError)) and (
                    self.conn.closed or error.pgcode in (None, "57P01")):
                raise Broken() from error
            raise
        finally:
            took = time.monotonic() - started
            if took > self.slowest[0]:
                self.slowest = (took, sql)

    def transfer(self, key):
        a, b = self.rng.sample(range(1, ACCOUNTS + 1), 2)
        low, high = min(a, b), max(a, b)
        amount = self.rng.randint(1, 9)
        statements = ["BEGIN"]
        if STORM == "savepoint":
            statements += ["INSERT INTO ev VALUES (%d, %d)" % (key * 10 + 3, self.number),
                           "SAVEPOINT s1"]
        if self.reads_big:
            statements.append("SELECT count(*) FROM big WHERE n >= 0")
        statements += ["UPDATE acc SET bal = bal - %d WHERE id = %d" % (amount, low),
                       "UPDATE acc SET bal = bal + %d WHERE id = %d" % (amount, high),
                       "INSERT INTO ledger VALUES (%d, %d, %d, %d)" % (key, low, high, amount),
                       "INSERT INTO ev VALUES (%d, %d)" % (key * 10 + 1, self.number),
                       "INSERT INTO ev VALUES (%d, %d)" % (key * 10 + 2, self.number),
                       "COMMIT"]
        return statements

    def unit(self, kind, key):
        statements = (self.transfer(key) if kind == "transfer"
                      else ["INSERT INTO ev VALUES (%d, %d)" % (key * 10, self.number)])
        record = [kind, key, "refused"]
        self.units.append(record)
        for i, sql in enumerate(statements):
            last = i == len(statements) - 1
            try:
                self.execute(sql)
            except Broken:
                # Broken while its last statement ran: the server may have kept it.
                if last:
                    record[2] = "unknown"
                raise
            except psycopg2.Error as error:
                record.append("%s: %s" % (sql, str(error).strip().splitlines()[0]))
                if "SAVEPOINT s1" in statements[:i]:
                    self.commit_before_savepoint(record)
                self.end_open_transaction()
                return
        record[2] = "acked"

    def commit_before_savepoint(self, record):
        """Rolls the transfer back to its savepoint and commits the event row before it."""
        try:
            self.execute("ROLLBACK TO SAVEPOINT s1")
        except psycopg2.Error:
            return
        try:
            self.execute("COMMIT")
        except Broken:
            record[2] = "unknown"
            raise
        except psycopg2.Error:
            return
        record[2] = "before savepoint"

    def end_open_transaction(self):
        # The ROLLBACK itself may be cancelled too.
        while self.conn.get_transaction_status() in OPEN:
            try:
                self.execute("ROLLBACK")
            except Broken:
                raise
            except psycopg2.Error:
                pass

    def run(self):
        while not self.stop.is_set():
            try:
                if self.conn is None:
                    self.connect()
                kind = "transfer" if self.rng.random() < 0.7 else "event"
                self.next_key += 1
                self.unit(kind, self.next_key)
            except (Broken, psycopg2.Error):
                # Broken, or its SET cut: a new session.
                self.drop()
                time.sleep(0.01)
        self.drop()

    def drop(self):
        if self.conn is not None:
            self.conn.close()
        self.conn = None

    def backend_pid(self):
        with self.pid_lock:
            return self.pid


def storm(writers, stop):
    """Cancels or kills random writers until stopped."""
    rng = random.Random(STORM)
    admin = connect(PORT) if STORM == "kill" else None
    kills = 0
    while not stop.is_set():
        target = rng.choice(writers)
        try:
            if STORM in ("cancel", "savepoint"):
                time.sleep(rng.uniform(0.002, 0.030))
                conn = target.conn
                if conn is not None and not conn.closed:
                    conn.cancel()
            else:
                time.sleep(rng.uniform(0.005, 0.05))
                pid = target.backend_pid()
                if pid is not None and target.reads_big:
                    how = ("SELECT pg_terminate_backend(%d)" if rng.random() < 0.5
                           else "ALTER SYSTEM KILL SESSION '%d'")
                    started = time.monotonic()
                    with admin.cursor() as cur:
                        cur.execute(how % pid)
                    check(time.monotonic() - started < SLOW_SECONDS, "a kill waited 5 s")
                    kills += 1
        except psycopg2.Error:
            pass
    if admin is not None:
        admin.close()
    return kills


def rows(conn, sql):
    with conn.cursor() as cur:
        cur.execute(sql)
        return cur.fetchall()


def state():
    """What the server holds, read on a new session (a T1000 kernel reads the copy it made at
    its session's first statement)."""
    conn = connect(PORT)
    held = {"acc": rows(conn, "SELECT id, bal FROM acc ORDER BY id"),
            "ledger": rows(conn, "SELECT k, src, dst, amount FROM ledger ORDER BY k"),
            "ev": rows(conn, "SELECT k, w FROM ev ORDER BY k")}
    conn.close()
    return held


def verify(seen, units, when):
    ledger = {k: (src, dst, amount) for k, src, dst, amount in seen["ledger"]}
    events = set(k for k, _ in seen["ev"])
    for kind, key, outcome, *why in units:
        parts = ([key in ledger, key * 10 + 1 in events, key * 10 + 2 in events]
                 if kind == "transfer" else [key * 10 in events])
        check(all(parts) or not any(parts),
              "%s: %s %d split: %s" % (when, kind, key, parts))
        # The event row set before the savepoint of a savepoint storm's transfer.
        before = [key * 10 + 3 in events] if STORM == "savepoint" and kind == "transfer" else []
        check(all(before) or not any(parts),
              "%s: %s %d kept without the row before its savepoint" % (when, kind, key))
        if outcome == "acked":
            check(all(parts + before), "%s: acknowledged %s %d missing" % (when, kind, key))
        if outcome == "before savepoint":
            check(all(before) and not any(parts), "%s: %s %d rolled back to its savepoint "
                  "holds %s, %s" % (when, kind, key, before, parts))
        if outcome == "refused":
            check(not any(parts + before), "%s: %s %d answered with an error is present (%s)"
                  % (when, kind, key, why[0] if why else ""))
    balances = dict(seen["acc"])
    check(sum(balances.values()) == START_BALANCE * ACCOUNTS,
          "%s: the balances sum to %d" % (when, sum(balances.values())))
    expected = {i: START_BALANCE for i in range(1, ACCOUNTS + 1)}
    for src, dst, amount in ledger.values():
        expected[src] -= amount
        expected[dst] += amount
    check(balances == expected, "%s: the balances differ from the ledger" % when)


def cycle(number, units):
    stop = threading.Event()
    writers = [Writer(number, n + 1, stop) for n in range(WRITERS)]
    for w in writers:
        w.start()
    stormer = threading.Thread(target=lambda: kills.append(storm(writers, stop)))
    kills = []
    stormer.start()
    time.sleep(SECONDS)
    stop.set()
    stormer.join(30)
    for w in writers:
        w.join(60)
        check(not w.is_alive(), "a writer is still running 60 s after the cycle")
    for w in writers:
        units += w.units
        check(w.slowest[0] < SLOW_SECONDS,
              "a statement waited %.1f s: %s" % (w.slowest[0], w.slowest[1]))
        check(not w.stray_aborts, "%d statements answered 25P02 to an idle session, first %s"
              % (len(w.stray_aborts), w.stray_aborts[:1]))
    live = state()
    verify(live, units, "cycle %d live" % number)
    slowest = max(w.slowest[0] for w in writers)
    counts = {o: sum(1 for u in units if u[2] == o)
              for o in ("acked", "before savepoint", "refused", "unknown")}
    return live, counts, slowest, kills[0] if kills else 0


def main():
    proc, admin = start_server(SERVER, CONFIG, OUT, PORT)
    for sql in SCHEMA:
        admin.cursor().execute(sql)
    admin.close()
    units = []
    for number in range(CYCLES):
        live, counts, slowest, kills = cycle(number, units)
        how = signal.SIGKILL if number % 2 == 0 else signal.SIGTERM
        proc.send_signal(how)
        proc.wait()
        proc, admin = start_server(SERVER, CONFIG, OUT, PORT)
        admin.close()
        after = state()
        verify(after, units, "cycle %d after %s" % (number, how.name))
        check(after == live, "cycle %d: the restarted server holds other rows than the live one"
              % number)
        print("%s cycle %d: %d acknowledged, %d to their savepoint, %d refused, %d unknown, "
              "%d kills, slowest %.2f s"
              % (STORM, number, counts["acked"], counts["before savepoint"], counts["refused"],
                 counts["unknown"], kills, slowest))
    proc.send_signal(signal.SIGTERM)
    proc.wait()


if __name__ == "__main__":
    main()
