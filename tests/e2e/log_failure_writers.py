"""Eight writers while one log write fails: what was acknowledged stays, what was refused is gone.

Usage: log_failure_writers.py SERVER_BIN CONFIG OUT_FILE WORKLOAD FAILING_WRITE
The server runs with QORKIV_FAIL_LOG_WRITE=FAILING_WRITE. WORKLOAD is
  auto      8 sessions x 300 autocommit INSERTs of keys the client knows;
  transfer  8 sessions x 150 transactions BEGIN; UPDATE a; UPDATE b; INSERT history; COMMIT
            over 20 accounts, the smaller account number always updated first.
Every answered statement is noted. Then, live and after kill -9 and a restart: every
acknowledged key (row or history entry) is there, every refused one is not, and for transfers
the balances sum to what they started with and each account's balance is what its history says.
"""
import signal
import sys
import threading

import psycopg2

from pg_sessions import check, connect, fail, start_server

SERVER, CONFIG, OUT, WORKLOAD, FAILING = sys.argv[1:6]
PORT = int(open(CONFIG).read().split("\nport = ")[1].split("\n")[0])
WRITERS = 8
ACCOUNTS = 20
START_BALANCE = 1000


class Writer(threading.Thread):
    def __init__(self, number, units, unit):
        super().__init__()
        self.number = number
        self.units = units
        self.unit = unit
        self.acked = []
        self.refused = []
        self.errors = []

    def run(self):
        cur = connect(PORT).cursor()
        for n in range(self.units):
            key = self.number * 100000 + n
            try:
                self.unit(cur, key)
                self.acked.append(key)
            except psycopg2.Error as e:
                self.errors.append(str(e).strip())
                self.refused.append(key)
                try:
                    cur.execute("ROLLBACK")
                except psycopg2.Error as again:
                    fail("ROLLBACK after an error failed: %s" % again)


def insert_row(cur, key):
    cur.execute("INSERT INTO t VALUES (%d, %d)" % (key, key // 100000))


def transfer(cur, key):
    a = 1 + key * 7 % ACCOUNTS
    b = 1 + (key * 7 + 1 + key % (ACCOUNTS - 1)) % ACCOUNTS
    low, high = min(a, b), max(a, b)
    cur.execute("BEGIN")
    cur.execute("UPDATE acc SET bal = bal - 1 WHERE id = %d" % low)
    cur.execute("UPDATE acc SET bal = bal + 1 WHERE id = %d" % high)
    cur.execute("INSERT INTO history VALUES (%d, %d, %d)" % (key, low, high))
    cur.execute("COMMIT")


WORKLOADS = {
    "auto": (300, insert_row, "CREATE TABLE t (k INT PRIMARY KEY, w INT)", "SELECT k FROM t"),
    "transfer": (150, transfer,
                 "CREATE TABLE acc (id INT PRIMARY KEY, bal INT); "
                 "CREATE TABLE history (k INT PRIMARY KEY, src INT, dst INT); "
                 "INSERT INTO acc SELECT g, %d FROM generate_series(1, %d) g"
                 % (START_BALANCE, ACCOUNTS),
                 "SELECT k FROM history"),
}


def verify(conn, writers, when):
    keys = set(k for (k,) in query(conn, WORKLOADS[WORKLOAD][3]))
    acked = [k for w in writers for k in w.acked]
    lost = [k for k in acked if k not in keys]
    check(not lost, "%s: %d acknowledged keys missing: %s" % (when, len(lost), lost[:10]))
    present = [k for w in writers for k in w.refused if k in keys]
    check(not present, "%s: refused keys present: %s" % (when, present[:10]))
    if WORKLOAD == "transfer":
        balances = dict(query(conn, "SELECT id, bal FROM acc"))
        check(sum(balances.values()) == START_BALANCE * ACCOUNTS,
              "%s: balances sum to %d" % (when, sum(balances.values())))
        expected = {i: START_BALANCE for i in range(1, ACCOUNTS + 1)}
        for _, src, dst in query(conn, "SELECT k, src, dst FROM history"):
            expected[src] -= 1
            expected[dst] += 1
        check(balances == expected, "%s: balances differ from the history" % when)


def query(conn, sql):
    with conn.cursor() as cur:
        cur.execute(sql)
        return cur.fetchall()


def main():
    units, unit, setup, _ = WORKLOADS[WORKLOAD]
    proc, admin = start_server(SERVER, CONFIG, OUT, PORT)
    admin.cursor().execute(setup)
    writers = [Writer(n + 1, units, unit) for n in range(WRITERS)]
    for w in writers:
        w.start()
    for w in writers:
        w.join(120)
        check(not w.is_alive(), "a writer is still running after 120 s")
    errors = [e for w in writers for e in w.errors]
    # A T1000 COMMIT whose rows another writer changed since its kernel's copy is refused (40001).
    odd = [e for e in errors if "not durable" not in e and "aborted" not in e
           and "could not serialize access" not in e]
    check(not odd, "unexpected errors: %s" % odd[:3])
    verify(admin, writers, "live")
    proc.send_signal(signal.SIGKILL)
    proc.wait()
    proc, admin = start_server(SERVER, CONFIG, OUT, PORT)
    verify(admin, writers, "after kill -9")
    proc.send_signal(signal.SIGTERM)
    proc.wait()
    print("%s write %s: %d acknowledged, %d refused"
          % (WORKLOAD, FAILING, sum(len(w.acked) for w in writers), len(errors)))


if __name__ == "__main__":
    main()
