"""Eight sessions writing side by side, then the state they leave, for the replay check.

Transfers between accounts (row writes by key), a TPC-B-like history insert, order entry
with INSERT ... SELECT, ON CONFLICT, a foreign key, a sequence and a trigger, and statements
that fail after drawing from the sequence or reading the clock run for a while.
Prints the state as "STATE <table> <text>" lines, the
acknowledged order notes as "ACKED <n>" and checks the transfers kept the accounts' sum. Last
it draws the sequence's next value and prints it as "NEXT <n>": after a restart the next one
must follow it.

Usage: writers_replay.py PORT SECONDS
       writers_replay.py PORT state    (the state lines alone, after a restart)
"""
import random
import sys
import threading
import time

import psycopg2

from pg_sessions import check, connect, run

PORT = int(sys.argv[1])
ACCOUNTS = 40
CLIENTS = 8

# One text per table, ordered by its key: what the replayed log must give back exactly.
STATE_QUERIES = {
    "acc": "SELECT string_agg(id || ':' || bal, ',' ORDER BY id) FROM acc",
    "hist": "SELECT count(*) || ':' || coalesce(sum(amount), 0) || ':' || "
            "coalesce(string_agg(tag, ',' ORDER BY tag), '') FROM hist",
    "orders": "SELECT string_agg(id || ':' || customer || ':' || total || ':' || note, ',' "
              "ORDER BY id) FROM orders",
    "stock": "SELECT string_agg(item || ':' || qty, ',' ORDER BY item) FROM stock",
    "audit": "SELECT count(*) || ':' || coalesce(string_agg(what, ',' ORDER BY what), '') "
             "FROM audit",
}

SETUP = [
    "CREATE TABLE acc (id INTEGER PRIMARY KEY, bal INTEGER)",
    "CREATE TABLE hist (a INTEGER, b INTEGER, amount INTEGER, at TIMESTAMP, tag TEXT)",
    "CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT)",
    "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer INTEGER REFERENCES customers(id), "
    "total INTEGER, note TEXT)",
    "CREATE SEQUENCE order_ids",
    "CREATE TABLE stock (item INTEGER PRIMARY KEY, qty INTEGER)",
    "CREATE TABLE audit (what TEXT)",
    "CREATE TRIGGER order_audit AFTER INSERT ON orders "
    "EXECUTE 'INSERT INTO audit VALUES (''order '' || NEW.note)'",
    "INSERT INTO acc SELECT g, 1000 FROM generate_series(1, %d) g" % ACCOUNTS,
    "INSERT INTO customers SELECT g, 'c' || g FROM generate_series(1, 5) g",
    "INSERT INTO orders VALUES (0, 1, 0, 'seed')",
    "INSERT INTO stock SELECT g, 100 FROM generate_series(1, 5) g",
]


def transfer(cur, rng, tag):
    a, b = rng.sample(range(1, ACCOUNTS + 1), 2)
    amount = rng.randint(1, 50)
    cur.execute("BEGIN")
    cur.execute("UPDATE acc SET bal = bal - %d WHERE id = %d" % (amount, a))
    cur.execute("SELECT bal FROM acc WHERE id = %d" % a)
    cur.execute("UPDATE acc SET bal = bal + %d WHERE id = %d" % (amount, b))
    cur.execute("INSERT INTO hist (a, b, amount, at, tag) VALUES (%d, %d, %d, now(), '%s')"
                % (a, b, amount, tag))
    cur.execute("COMMIT")


def order(cur, rng, tag):
    customer = rng.randint(1, 5)
    item = rng.randint(1, 5)
    cur.execute("BEGIN")
    cur.execute("INSERT INTO orders SELECT nextval('order_ids'), %d, sum(qty) %% 97, '%s' "
                "FROM stock WHERE item <= %d" % (customer, tag, item))
    cur.execute("INSERT INTO stock VALUES (%d, 1) ON CONFLICT (item) DO UPDATE "
                "SET qty = stock.qty - 1" % item)
    cur.execute("COMMIT")


# Statements that fail after a volatile call, with the SQLSTATE each must fail with: nothing of
# them stays but the values they drew.
FAILING = [
    ("INSERT INTO orders VALUES (nextval('order_ids'), 1, 0, '%s'), (0, 1, 0, 'dup')", "23505"),
    ("INSERT INTO hist (a, b, amount, at, tag) VALUES (1, 2, 1 / 0, now(), '%s')", "22012"),
    ("SELECT nextval('order_ids'), '%s', 1 / 0", "22012"),
]


def failing(cur, rng, tag):
    statement, code = rng.choice(FAILING)
    try:
        cur.execute(statement % tag)
    except psycopg2.Error as e:
        if e.pgcode != code:
            raise
    else:
        raise AssertionError("not refused: " + statement)
    # A transaction that draws and rolls back: the value stays drawn.
    cur.execute("BEGIN")
    cur.execute("INSERT INTO orders VALUES (nextval('order_ids'), 1, 0, '%s')" % tag)
    cur.execute("ROLLBACK")


class Client(threading.Thread):
    def __init__(self, number):
        super().__init__()
        self.number = number
        self.acked = []
        self.failure = None

    def run(self):
        rng = random.Random(self.number)
        cur = connect(PORT).cursor()
        deadline = time.monotonic() + SECONDS
        n = 0
        while time.monotonic() < deadline:
            n += 1
            tag = "c%d-%d" % (self.number, n)
            choice = rng.random()
            if choice < 0.1:
                try:
                    failing(cur, rng, tag)
                except psycopg2.Error as e:
                    if e.pgcode not in ("40P01", "55P03", "40001"):
                        self.failure = "%s: %s" % (tag, e)
                        return
                    cur.execute("ROLLBACK")
                except AssertionError as e:
                    self.failure = "%s: %s" % (tag, e)
                    return
                continue
            work = transfer if choice < 0.8 else order
            try:
                work(cur, rng, tag)
                self.acked.append(tag)
            except psycopg2.Error as e:
                if e.pgcode not in ("40P01", "55P03", "40001"):
                    self.failure = "%s: %s" % (tag, e)
                    return
                cur.execute("ROLLBACK")


def print_state(conn):
    for table, query in STATE_QUERIES.items():
        print("STATE %s %s" % (table, run(conn, query)[0][0]))


def print_next(conn):
    print("NEXT %d" % run(conn, "SELECT nextval('order_ids')")[0][0])


conn = connect(PORT)
if sys.argv[2] == "state":
    print_state(conn)
    print_next(conn)
    sys.exit(0)
SECONDS = float(sys.argv[2])
for statement in SETUP:
    run(conn, statement)
clients = [Client(i) for i in range(CLIENTS)]
for client in clients:
    client.start()
for client in clients:
    client.join()
for client in clients:
    check(client.failure is None, "client failed: %s" % client.failure)
acked = sorted(tag for client in clients for tag in client.acked)
check(run(conn, "SELECT sum(bal) FROM acc") == [(ACCOUNTS * 1000,)], "the accounts' sum moved")
tags = run(conn, "SELECT tag FROM hist UNION ALL SELECT note FROM orders WHERE id > 0")
check(sorted(t[0] for t in tags) == acked, "the committed tags are not the acknowledged ones")
print("ACKED %d" % len(acked))
print_state(conn)
print_next(conn)
