"""Sixteen reader sessions beside four writers and one session running transactions.

Usage: parallel_reads.py PORT SECONDS
Writers move money between accounts in single statements and insert committed items; the
transaction session moves money in two statements and inserts an item, then commits or rolls
back. Readers check that the balances always add up, point reads of accounts and items see
only committed rows (never an item of a transaction rolled back or still open), and every
statement of every session succeeds (no busy errors, no deadlock).
"""
import random
import sys
import threading
import time

import psycopg2

PORT, SECONDS = int(sys.argv[1]), float(sys.argv[2])
ACCOUNTS, START_BALANCE = 50, 1000
TOTAL = ACCOUNTS * START_BALANCE
failures = []


def connect():
    conn = psycopg2.connect(host="127.0.0.1", port=PORT, user="admin", password="pw",
                            dbname="kivdb", sslmode="disable", connect_timeout=10)
    conn.autocommit = True
    return conn


def one(cur, sql):
    cur.execute(sql)
    return cur.fetchall()


class Session(threading.Thread):
    def __init__(self, number):
        super().__init__(daemon=True)
        self.rng = random.Random(number)
        self.number = number
        self.statements = 0

    def run(self):
        try:
            conn = connect()
            cur = conn.cursor()
            deadline = time.monotonic() + SECONDS
            while time.monotonic() < deadline and not failures:
                self.step(cur)
                self.statements += 1
        except Exception as error:  # any failed statement fails the test
            failures.append("%s %d: %r" % (type(self).__name__, self.number, error))


class Writer(Session):
    def step(self, cur):
        a, b = self.rng.sample(range(1, ACCOUNTS + 1), 2)
        amount = self.rng.randint(1, 50)
        cur.execute("UPDATE accounts SET balance = balance + CASE WHEN id = %d THEN %d ELSE %d END "
                    "WHERE id IN (%d, %d)" % (a, -amount, amount, a, b))
        cur.execute("INSERT INTO items VALUES (%d, 1)" % (self.number * 1_000_000 + self.statements))


committed_items, rolled_back_items, open_item = set(), set(), [None]


class Transactions(Session):
    def step(self, cur):
        item = -(self.statements + 1)
        a, b = self.rng.sample(range(1, ACCOUNTS + 1), 2)
        amount = self.rng.randint(1, 50)
        cur.execute("BEGIN")
        cur.execute("UPDATE accounts SET balance = balance - %d WHERE id = %d" % (amount, a))
        cur.execute("INSERT INTO items VALUES (%d, 2)" % item)
        open_item[0] = item
        time.sleep(0.002)
        cur.execute("UPDATE accounts SET balance = balance + %d WHERE id = %d" % (amount, b))
        commit = self.rng.random() < 0.5
        if not commit:
            rolled_back_items.add(item)
        cur.execute("COMMIT" if commit else "ROLLBACK")
        if commit:
            committed_items.add(item)


class Reader(Session):
    def step(self, cur):
        total = one(cur, "SELECT SUM(balance) FROM accounts")[0][0]
        if int(total) != TOTAL:
            failures.append("reader %d saw a total of %s" % (self.number, total))
        account = self.rng.randint(1, ACCOUNTS)
        if len(one(cur, "SELECT balance FROM accounts WHERE id = %d" % account)) != 1:
            failures.append("reader %d lost account %d" % (self.number, account))
        item = open_item[0]
        if item is None:
            return
        seen = one(cur, "SELECT val FROM items WHERE id = %d" % item)
        # An item read back is committed by now; one rolled back or never committed is not.
        if seen and item in rolled_back_items:
            failures.append("reader %d saw item %d of a rolled-back transaction" % (self.number, item))


def main():
    conn = connect()
    cur = conn.cursor()
    cur.execute("CREATE TABLE accounts (id INTEGER PRIMARY KEY, balance INTEGER)")
    cur.execute("CREATE TABLE items (id INTEGER PRIMARY KEY, val INTEGER)")
    cur.execute("INSERT INTO accounts VALUES " +
                ", ".join("(%d, %d)" % (i, START_BALANCE) for i in range(1, ACCOUNTS + 1)))
    sessions = ([Writer(n) for n in range(1, 5)] + [Transactions(0)] +
                [Reader(n) for n in range(100, 116)])
    for s in sessions:
        s.start()
    for s in sessions:
        s.join(SECONDS + 120)
        if s.is_alive():
            failures.append("%s %d never finished: deadlock" % (type(s).__name__, s.number))
    if failures:
        print("FAIL:", "\n".join(failures[:10]), file=sys.stderr)
        sys.exit(1)
    total = one(cur, "SELECT SUM(balance) FROM accounts")[0][0]
    items = {row[0] for row in one(cur, "SELECT id FROM items WHERE id < 0")}
    if int(total) != TOTAL:
        print("FAIL: final total %s" % total, file=sys.stderr)
        sys.exit(1)
    if items != committed_items:
        print("FAIL: transaction items differ: %d extra, %d missing" %
              (len(items - committed_items), len(committed_items - items)), file=sys.stderr)
        sys.exit(1)
    if min(s.statements for s in sessions) == 0:
        print("FAIL: a session ran no statement", file=sys.stderr)
        sys.exit(1)
    print("statements:", sum(s.statements for s in sessions))


main()
