"""What a T1000 server keeps is what its transactions were told, beside PostgreSQL 15.

Usage: t1000_isolation.py KIV_PORT PG_PORT
The isolation cases of a public isolation test suite (dirty write, aborted and intermediate
reads, circular information flow, observed transaction vanishes, predicate-many-preceders,
lost update, read and write skew), each with its exact interleaving, run on both servers with
BEGIN and with BEGIN ISOLATION LEVEL SERIALIZABLE. A session's statements run on a thread of its
own, so that one PostgreSQL makes wait lets the script go on. Every write says RETURNING id,
value, and on both servers the table must end as the committed transactions' answers leave it,
applied in commit order: a COMMIT that answered success applied exactly what its statements
answered. A COMMIT may fail only with 40001. Then the cases PostgreSQL answers alike: a
table created in a rolled-back transaction is gone, ROLLBACK TO a savepoint set before a cut
statement takes the transaction back up, and a BEGIN under a storm of CancelRequests never
leaves a transaction the client was told is not open.
"""
import queue
import sys
import threading
import time

import psycopg2
import psycopg2.extensions

from pg_sessions import check, connect as connect_as, run

KIV_PORT, PG_PORT = int(sys.argv[1]), int(sys.argv[2])
USERS = {KIV_PORT: ("admin", "pw"), PG_PORT: ("postgres", None)}
NAMES = {KIV_PORT: "t1000", PG_PORT: "PostgreSQL"}
# How long a step may take before the script treats its session as waiting and goes on.
WAIT = 0.5
STATUS = {psycopg2.extensions.TRANSACTION_STATUS_IDLE: "I",
          psycopg2.extensions.TRANSACTION_STATUS_INTRANS: "T",
          psycopg2.extensions.TRANSACTION_STATUS_INERROR: "E"}
RETURNING = " RETURNING id, value"


def connect(port):
    return connect_as(port, *USERS[port])


def answer(conn, sql):
    """(tag, rows or None, status) or (SQLSTATE, None, status)."""
    try:
        with conn.cursor() as cur:
            cur.execute(sql)
            got = cur.fetchall() if cur.description else None
            tag = cur.statusmessage
        return (tag, got, STATUS[conn.get_transaction_status()])
    except psycopg2.Error as error:
        return (error.pgcode, None, STATUS[conn.get_transaction_status()])


class Session(threading.Thread):
    """A connection whose statements run in order on its own thread."""

    def __init__(self, port, name, log):
        super().__init__(daemon=True)
        self.conn = connect(port)
        self.name = name
        self.log = log
        self.steps = queue.Queue()
        self.start()

    def run(self):
        while True:
            step = self.steps.get()
            if step is None:
                return
            sql, done = step
            got = answer(self.conn, sql)
            with self.log["lock"]:
                self.log["answers"].append((self.name, sql, got))
            done.set()

    def submit(self, sql):
        done = threading.Event()
        self.steps.put((sql, done))
        done.wait(WAIT)

    def close(self):
        self.steps.put(None)
        self.join(30)
        check(not self.is_alive(), "%s is still waiting at the end of its case" % self.name)
        self.conn.close()


# (name, steps): T1, T2, T3 are sessions; "B" stands for the transaction's opening words.
CASES = [
    ("issue: a DELETE answered on a stale copy", [
        ("T1", "B"), ("T1", "SELECT * FROM test ORDER BY id"),
        ("T2", "B"), ("T2", "UPDATE test SET value = value + 10" + RETURNING), ("T2", "COMMIT"),
        ("T1", "DELETE FROM test WHERE value = 20" + RETURNING),
        ("T1", "SELECT * FROM test ORDER BY id"), ("T1", "COMMIT")]),
    ("G0 dirty write", [
        ("T1", "B"), ("T2", "B"),
        ("T1", "UPDATE test SET value = 11 WHERE id = 1" + RETURNING),
        ("T2", "UPDATE test SET value = 12 WHERE id = 1" + RETURNING),
        ("T1", "UPDATE test SET value = 21 WHERE id = 2" + RETURNING), ("T1", "COMMIT"),
        ("T2", "UPDATE test SET value = 22 WHERE id = 2" + RETURNING), ("T2", "COMMIT")]),
    ("G1a aborted reads", [
        ("T1", "B"), ("T2", "B"),
        ("T1", "UPDATE test SET value = 101 WHERE id = 1" + RETURNING),
        ("T2", "SELECT * FROM test ORDER BY id"), ("T1", "ABORT"),
        ("T2", "SELECT * FROM test ORDER BY id"), ("T2", "COMMIT")]),
    ("G1b intermediate reads", [
        ("T1", "B"), ("T2", "B"),
        ("T1", "UPDATE test SET value = 101 WHERE id = 1" + RETURNING),
        ("T2", "SELECT * FROM test ORDER BY id"),
        ("T1", "UPDATE test SET value = 11 WHERE id = 1" + RETURNING), ("T1", "COMMIT"),
        ("T2", "SELECT * FROM test ORDER BY id"), ("T2", "COMMIT")]),
    ("G1c circular information flow", [
        ("T1", "B"), ("T2", "B"),
        ("T1", "UPDATE test SET value = 11 WHERE id = 1" + RETURNING),
        ("T2", "UPDATE test SET value = 22 WHERE id = 2" + RETURNING),
        ("T1", "SELECT * FROM test WHERE id = 2"), ("T2", "SELECT * FROM test WHERE id = 1"),
        ("T1", "COMMIT"), ("T2", "COMMIT")]),
    ("OTV observed transaction vanishes", [
        ("T1", "B"), ("T2", "B"), ("T3", "B"),
        ("T1", "UPDATE test SET value = 11 WHERE id = 1" + RETURNING),
        ("T1", "UPDATE test SET value = 19 WHERE id = 2" + RETURNING),
        ("T2", "UPDATE test SET value = 12 WHERE id = 1" + RETURNING), ("T1", "COMMIT"),
        ("T3", "SELECT * FROM test ORDER BY id"),
        ("T2", "UPDATE test SET value = 18 WHERE id = 2" + RETURNING),
        ("T3", "SELECT * FROM test ORDER BY id"), ("T2", "COMMIT"), ("T3", "COMMIT")]),
    ("PMP predicate-many-preceders", [
        ("T1", "B"), ("T2", "B"), ("T1", "SELECT * FROM test WHERE value = 30"),
        ("T2", "INSERT INTO test VALUES (3, 30)" + RETURNING), ("T2", "COMMIT"),
        ("T1", "SELECT * FROM test WHERE value % 3 = 0"), ("T1", "COMMIT")]),
    ("PMP write predicates", [
        ("T1", "B"), ("T2", "B"),
        ("T1", "UPDATE test SET value = value + 10" + RETURNING),
        ("T2", "SELECT * FROM test WHERE value = 20"),
        ("T2", "DELETE FROM test WHERE value = 20" + RETURNING), ("T1", "COMMIT"),
        ("T2", "SELECT * FROM test WHERE value = 20"), ("T2", "COMMIT")]),
    ("P4 lost update", [
        ("T1", "B"), ("T2", "B"), ("T1", "SELECT * FROM test WHERE id = 1"),
        ("T2", "SELECT * FROM test WHERE id = 1"),
        ("T1", "UPDATE test SET value = value + 1 WHERE id = 1" + RETURNING),
        ("T2", "UPDATE test SET value = value + 1 WHERE id = 1" + RETURNING),
        ("T1", "COMMIT"), ("T2", "COMMIT")]),
    ("G-single read skew", [
        ("T1", "B"), ("T2", "B"), ("T1", "SELECT * FROM test WHERE id = 1"),
        ("T2", "SELECT * FROM test WHERE id = 1"), ("T2", "SELECT * FROM test WHERE id = 2"),
        ("T2", "UPDATE test SET value = 12 WHERE id = 1" + RETURNING),
        ("T2", "UPDATE test SET value = 18 WHERE id = 2" + RETURNING), ("T2", "COMMIT"),
        ("T1", "SELECT * FROM test WHERE id = 2"), ("T1", "COMMIT")]),
    ("G-single read skew, predicate dependencies", [
        ("T1", "B"), ("T2", "B"), ("T1", "SELECT * FROM test WHERE value % 5 = 0"),
        ("T2", "UPDATE test SET value = 12 WHERE value = 10" + RETURNING), ("T2", "COMMIT"),
        ("T1", "SELECT * FROM test WHERE value % 3 = 0"), ("T1", "COMMIT")]),
    ("G-single read skew, write predicate", [
        ("T1", "B"), ("T2", "B"), ("T1", "SELECT * FROM test WHERE id = 1"),
        ("T2", "SELECT * FROM test ORDER BY id"),
        ("T2", "UPDATE test SET value = 12 WHERE id = 1" + RETURNING),
        ("T2", "UPDATE test SET value = 18 WHERE id = 2" + RETURNING), ("T2", "COMMIT"),
        ("T1", "DELETE FROM test WHERE value = 20" + RETURNING), ("T1", "COMMIT")]),
    ("G2-item write skew", [
        ("T1", "B"), ("T2", "B"), ("T1", "SELECT * FROM test WHERE id IN (1, 2)"),
        ("T2", "SELECT * FROM test WHERE id IN (1, 2)"),
        ("T1", "UPDATE test SET value = 11 WHERE id = 1" + RETURNING),
        ("T2", "UPDATE test SET value = 21 WHERE id = 2" + RETURNING),
        ("T1", "COMMIT"), ("T2", "COMMIT")]),
    ("G2 anti-dependency cycles", [
        ("T1", "B"), ("T2", "B"), ("T1", "SELECT * FROM test WHERE value % 3 = 0"),
        ("T2", "SELECT * FROM test WHERE value % 3 = 0"),
        ("T1", "INSERT INTO test VALUES (3, 30)" + RETURNING),
        ("T2", "INSERT INTO test VALUES (4, 42)" + RETURNING),
        ("T1", "COMMIT"), ("T2", "COMMIT")]),
    ("a write outside any transaction between a kernel's copy and its write", [
        ("T1", "SELECT * FROM test ORDER BY id"),
        ("T2", "UPDATE test SET value = 25 WHERE id = 2" + RETURNING),
        ("T1", "B"), ("T1", "UPDATE test SET value = value * 2 WHERE id = 2" + RETURNING),
        ("T1", "COMMIT")]),
]


def run_case(port, steps, begin):
    admin = connect(port)
    for sql in ("DROP TABLE IF EXISTS test", "CREATE TABLE test (id INT PRIMARY KEY, value INT)",
                "INSERT INTO test VALUES (1, 10), (2, 20)"):
        run(admin, sql) if sql.startswith("SELECT") else admin.cursor().execute(sql)
    log = {"lock": threading.Lock(), "answers": []}
    sessions = {}
    for name, sql in steps:
        if name not in sessions:
            sessions[name] = Session(port, name, log)
        sessions[name].submit(begin if sql == "B" else sql)
    for session in sessions.values():
        session.close()
    final = run(admin, "SELECT id, value FROM test ORDER BY id")
    admin.close()
    return log["answers"], final


def committed_effect(answers):
    """The table as the answers of the committed transactions leave it, in commit order."""
    table = {1: 10, 2: 20}
    pending = {}
    open_tx = set()
    for name, sql, (state, got, status) in answers:
        if status == "I" and name not in open_tx and got is not None and RETURNING in sql:
            apply(table, sql, got)  # a write outside any transaction
            continue
        if sql.startswith("BEGIN"):
            open_tx.add(name)
            pending[name] = []
        elif got is not None and RETURNING in sql:
            pending[name].append((sql, got))
        if status == "I" and name in open_tx:
            open_tx.discard(name)
            if state == "COMMIT":
                for write, returned in pending[name]:
                    apply(table, write, returned)
    return sorted(table.items())


def apply(table, sql, returned):
    for key, value in returned:
        if sql.startswith("DELETE"):
            del table[key]
        else:
            table[key] = value


def isolation_cases():
    for title, steps in CASES:
        for begin in ("BEGIN", "BEGIN ISOLATION LEVEL SERIALIZABLE"):
            for port in (PG_PORT, KIV_PORT):
                answers, final = run_case(port, steps, begin)
                where = "%s, %s, %s" % (title, begin, NAMES[port])
                for name, sql, (state, _, _) in answers:
                    if sql == "COMMIT":
                        # PostgreSQL ends a transaction aborted by its 40001 with ROLLBACK.
                        check(state in ("COMMIT", "40001", "ROLLBACK"),
                              "%s: %s COMMIT answered %s" % (where, name, state))
                want = committed_effect(answers)
                check(final == want, "%s: the table holds %r, the committed answers %r\n%r"
                      % (where, final, want, answers))
                if port == KIV_PORT and title.startswith("issue"):
                    deleted = [a for a in answers if a[1].startswith("DELETE")][0][2]
                    committed = [a for a in answers if a[0] == "T1" and a[1] == "COMMIT"][0][2]
                    check(deleted[1] == [(2, 20)], "%s: the DELETE answered %r" % (where, deleted))
                    check(committed[0] == "40001" and committed[2] == "I",
                          "%s: T1's COMMIT answered %r" % (where, committed))
                    check(final == [(1, 20), (2, 30)], "%s: T2's rows are gone: %r"
                          % (where, final))


def stale_delete_without_returning():
    """The issue's DELETE without RETURNING: the rows it changed decide, not only its count."""
    admin = connect(KIV_PORT)
    for sql in ("DROP TABLE IF EXISTS test", "CREATE TABLE test (id INT PRIMARY KEY, value INT)",
                "INSERT INTO test VALUES (1, 10), (2, 20)"):
        admin.cursor().execute(sql)
    t1, t2 = connect(KIV_PORT), connect(KIV_PORT)
    for conn, sql in ((t1, "BEGIN"), (t1, "SELECT * FROM test"), (t2, "BEGIN"),
                      (t2, "UPDATE test SET value = value + 10"), (t2, "COMMIT"),
                      (t1, "DELETE FROM test WHERE value = 20")):
        check(answer(conn, sql)[0][0].isalpha(), "%s refused" % sql)
    got = answer(t1, "COMMIT")
    check(got[0] == "40001" and got[2] == "I", "COMMIT of a stale DELETE answered %r" % (got,))
    check(answer(t1, "BEGIN")[0] == "BEGIN", "BEGIN after the refused COMMIT")
    check(answer(t1, "ROLLBACK")[0] == "ROLLBACK", "ROLLBACK after the refused COMMIT")
    check(run(admin, "SELECT * FROM test ORDER BY id") == [(1, 20), (2, 30)],
          "the stale DELETE changed the table")
    for conn in (admin, t1, t2):
        conn.close()


def same_answers(title, script, setup=()):
    """The statements of `script` on one session of each server: every answer (SQLSTATE or
    success, and the transaction status) and every row set PostgreSQL's."""
    seen = {}
    for port in (PG_PORT, KIV_PORT):
        conn = connect(port)
        for sql in setup:
            conn.cursor().execute(sql)
        seen[port] = [(sql,) + answer(conn, sql) for sql in script]
        conn.close()
    for pg, kiv in zip(seen[PG_PORT], seen[KIV_PORT]):
        check(pg == kiv, "%s: PostgreSQL %r, t1000 %r" % (title, pg, kiv))


def schema_in_transaction():
    same_answers("a table created in a rolled-back transaction", [
        "BEGIN", "CREATE TABLE d (x INT)", "INSERT INTO d VALUES (1)",
        "SELECT count(*) FROM d", "ROLLBACK", "SELECT count(*) FROM d"],
        setup=["DROP TABLE IF EXISTS d"])
    same_answers("a table created in a committed transaction beside earlier writes", [
        "BEGIN", "INSERT INTO kept VALUES (1)", "CREATE TABLE kept2 (x INT)",
        "INSERT INTO kept2 SELECT x + 1 FROM kept", "COMMIT",
        "SELECT x FROM kept UNION ALL SELECT x FROM kept2 ORDER BY 1"],
        setup=["DROP TABLE IF EXISTS kept", "DROP TABLE IF EXISTS kept2",
               "CREATE TABLE kept (x INT)"])
    same_answers("a table dropped in a rolled-back transaction", [
        "BEGIN", "DROP TABLE kept2", "ROLLBACK", "SELECT count(*) FROM kept2"])


def savepoint_after_cut():
    same_answers("ROLLBACK TO a savepoint set before a cut statement", [
        "BEGIN", "UPDATE acc SET bal = bal - 1 WHERE id = 1", "SAVEPOINT s1",
        "UPDATE acc SET bal = bal + 1 WHERE id = 2", "SET statement_timeout = 50",
        "SELECT count(*) FROM generate_series(1, 9000000) g WHERE g % 7 = 3",
        "SELECT 1", "ROLLBACK TO SAVEPOINT s1", "SET statement_timeout = 0",
        "SELECT id, bal FROM acc ORDER BY id", "COMMIT", "SELECT id, bal FROM acc ORDER BY id"],
        setup=["DROP TABLE IF EXISTS acc", "CREATE TABLE acc (id INT PRIMARY KEY, bal INT)",
               "INSERT INTO acc VALUES (1, 100), (2, 100)"])
    same_answers("a cut statement with no savepoint before it", [
        "BEGIN", "UPDATE acc SET bal = bal - 1 WHERE id = 1", "SET statement_timeout = 50",
        "SELECT count(*) FROM generate_series(1, 9000000) g WHERE g % 7 = 3",
        "SELECT 1", "COMMIT", "SET statement_timeout = 0",
        "SELECT id, bal FROM acc ORDER BY id"])


def cancelled_begins(port, seconds=2.0):
    """BEGIN and ROLLBACK in a loop under CancelRequests every millisecond or so: the answers
    of 25P02 to a session the server called idle."""
    conn = connect(port)
    stop = threading.Event()

    def storm():
        while not stop.is_set():
            conn.cancel()
            time.sleep(0.001)

    canceller = threading.Thread(target=storm)
    canceller.start()
    stray = 0
    cut = 0
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for sql in ("BEGIN", "ROLLBACK"):
            before = STATUS[conn.get_transaction_status()]
            state, _, _ = answer(conn, sql)
            if state == "57014" and sql == "BEGIN":
                cut += 1
            if state == "25P02" and before == "I":
                stray += 1
    stop.set()
    canceller.join(10)
    conn.close()
    return stray, cut


def main():
    isolation_cases()
    stale_delete_without_returning()
    schema_in_transaction()
    savepoint_after_cut()
    for port in (PG_PORT, KIV_PORT):
        stray, cut = cancelled_begins(port)
        check(stray == 0, "%s: %d answers of 25P02 to an idle session (%d cut BEGINs)"
              % (NAMES[port], stray, cut))
    print("ok")


if __name__ == "__main__":
    main()
