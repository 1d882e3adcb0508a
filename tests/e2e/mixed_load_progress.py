"""Thirty-two clients of mixed work: the server keeps answering, every second.

Usage: mixed_load_progress.py PORT SECONDS
Each client loops over point reads, autocommit inserts, upserts, transfers (BEGIN; two UPDATEs,
the smaller account first; an INSERT into the history; COMMIT) and DDL (CREATE TABLE, INSERT,
DROP TABLE of a table of its own). Checked: no second of the run passes without a completed
operation, no operation fails on the engine lock (55P03) or with a deadlock (40P01: the keys of
every transaction rise, so no cycle of waits exists), and the balances keep their sum.
"""
import random
import sys
import threading
import time

import psycopg2

from pg_sessions import check, connect, fail

PORT, SECONDS = int(sys.argv[1]), float(sys.argv[2])
CLIENTS = 32
ACCOUNTS = 200
START_BALANCE = 1000


class Client(threading.Thread):
    def __init__(self, number, until):
        super().__init__()
        self.number = number
        self.until = until
        self.done = []  # completion times
        self.errors = []
        self.rng = random.Random(number)
        self.serial = 0

    def run(self):
        cur = connect(PORT).cursor()
        kinds = [self.read, self.read, self.insert, self.upsert, self.transfer, self.transfer]
        if self.number % 8 == 0:
            kinds.append(self.ddl)
        while time.monotonic() < self.until:
            self.serial += 1
            try:
                self.rng.choice(kinds)(cur)
                self.done.append(time.monotonic())
            except psycopg2.Error as e:
                self.errors.append("%s %s" % (e.pgcode, str(e).strip()))
                try:
                    cur.execute("ROLLBACK")
                except psycopg2.Error as again:
                    fail("ROLLBACK after an error failed: %s" % again)

    def key(self):
        return self.number * 1000000 + self.serial

    def read(self, cur):
        cur.execute("SELECT bal FROM acc WHERE id = %d" % self.rng.randint(1, ACCOUNTS))
        cur.fetchall()

    def insert(self, cur):
        cur.execute("INSERT INTO items VALUES (%d, %d)" % (self.key(), self.number))

    def upsert(self, cur):
        cur.execute("INSERT INTO counters VALUES (%d, 1) ON CONFLICT (id) DO UPDATE "
                    "SET n = counters.n + 1" % self.rng.randint(1, 50))

    def transfer(self, cur):
        a, b = self.rng.sample(range(1, ACCOUNTS + 1), 2)
        cur.execute("BEGIN")
        cur.execute("UPDATE acc SET bal = bal - 1 WHERE id = %d" % min(a, b))
        cur.execute("UPDATE acc SET bal = bal + 1 WHERE id = %d" % max(a, b))
        cur.execute("INSERT INTO history VALUES (%d, %d, %d)" % (self.key(), min(a, b), max(a, b)))
        cur.execute("COMMIT")

    def ddl(self, cur):
        name = "scratch_%d_%d" % (self.number, self.serial)
        cur.execute("CREATE TABLE %s (id INT PRIMARY KEY, v TEXT)" % name)
        cur.execute("INSERT INTO %s VALUES (1, 'x')" % name)
        cur.execute("DROP TABLE %s" % name)


def main():
    admin = connect(PORT)
    with admin.cursor() as cur:
        cur.execute("CREATE TABLE acc (id INT PRIMARY KEY, bal INT)")
        cur.execute("INSERT INTO acc SELECT g, %d FROM generate_series(1, %d) g"
                    % (START_BALANCE, ACCOUNTS))
        cur.execute("CREATE TABLE history (k BIGINT PRIMARY KEY, src INT, dst INT)")
        cur.execute("CREATE TABLE items (k BIGINT PRIMARY KEY, w INT)")
        cur.execute("CREATE TABLE counters (id INT PRIMARY KEY, n INT)")
    start = time.monotonic()
    clients = [Client(n, start + SECONDS) for n in range(CLIENTS)]
    for c in clients:
        c.start()
    for c in clients:
        c.join(SECONDS + 120)
        check(not c.is_alive(), "a client is still running two minutes past the end")
    errors = [e for c in clients for e in c.errors]
    check(not errors, "%d operations failed: %s" % (len(errors), sorted(set(errors))[:5]))
    times = sorted([start] + [t for c in clients for t in c.done])
    gaps = [b - a for a, b in zip(times, times[1:])]
    longest = max(gaps)
    check(longest < 1.0, "no operation completed for %.1f s" % longest)
    with admin.cursor() as cur:
        cur.execute("SELECT sum(bal) FROM acc")
        total = cur.fetchone()[0]
        check(total == START_BALANCE * ACCOUNTS, "balances sum to %s" % total)
        cur.execute("SELECT count(*) FROM pg_tables WHERE tablename LIKE 'scratch%'")
        left = cur.fetchone()[0]
        check(left == 0, "%d scratch tables left behind" % left)
    print("%d operations in %.0f s, longest pause %.3f s"
          % (len(times) - 1, SECONDS, longest))


if __name__ == "__main__":
    main()
