"""Every write of a transaction is part of it, on T1000 as on the standard engine and PostgreSQL.

Usage: t1000_transactions.py PHASE NAME=PORT...
NAME is t1000, standard or postgres (PostgreSQL 15, user postgres); each server gets the same
script, but for the trigger and routine definitions, which PostgreSQL spells its own way.
PHASE live: the cases below, each answered alike by every server:
  - COPY FROM STDIN inside a transaction: its own reads (SELECT and COPY TO STDOUT) see the
    rows, another session does not before COMMIT, ROLLBACK keeps none, COMMIT keeps them once;
  - SELECT of a function that inserts: the same;
  - a trigger that writes: its row is seen inside the transaction, COMMIT keeps it once and
    ROLLBACK none;
  - one session alone writing volatile values (random(), gen_random_uuid(), clock_timestamp(), a
    DEFAULT random() column, UPDATE SET random(), a time zone changed between two writes, a
    trigger writing random()): every COMMIT succeeds and keeps what the statements returned;
  - on T1000 only, a COMMIT refused with 40001 (another session changed a row first, or broke
    a foreign key its rows rely on) keeps nothing of its COPY, function or trigger rows.
PHASE restarted: after kill -9, every server still holds what the live phase left (the COPY and
trigger rows committed, none rolled back or refused).
"""
import io
import sys

import psycopg2
import psycopg2.extensions

from pg_sessions import check, connect as connect_as, run

PHASE = sys.argv[1]
SERVERS = dict((arg.split("=")[0], int(arg.split("=")[1])) for arg in sys.argv[2:])
ROUNDS = 5

OURS_SCHEMA = [
    "CREATE TABLE acc (id INT PRIMARY KEY, bal INT)",
    "CREATE TABLE audit (id INT, note TEXT)",
    "CREATE TABLE noisy (id INT PRIMARY KEY, bal INT)",
    "CREATE TABLE noise (id INT, r DOUBLE PRECISION)",
    "CREATE TRIGGER acc_audit AFTER UPDATE ON acc FOR EACH ROW "
    "EXECUTE 'INSERT INTO audit VALUES (NEW.id, ''moved'')'",
    "CREATE TRIGGER noisy_noise AFTER UPDATE ON noisy FOR EACH ROW "
    "EXECUTE 'INSERT INTO noise VALUES (NEW.id, random())'",
]
PG_SCHEMA = [
    "CREATE TABLE acc (id INT PRIMARY KEY, bal INT)",
    "CREATE TABLE audit (id INT, note TEXT)",
    "CREATE TABLE noisy (id INT PRIMARY KEY, bal INT)",
    "CREATE TABLE noise (id INT, r DOUBLE PRECISION)",
    "CREATE FUNCTION acc_audit() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
    "INSERT INTO audit VALUES (NEW.id, 'moved'); RETURN NEW; END $$",
    "CREATE TRIGGER acc_audit AFTER UPDATE ON acc FOR EACH ROW EXECUTE FUNCTION acc_audit()",
    "CREATE FUNCTION noisy_noise() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
    "INSERT INTO noise VALUES (NEW.id, random()); RETURN NEW; END $$",
    "CREATE TRIGGER noisy_noise AFTER UPDATE ON noisy FOR EACH ROW EXECUTE FUNCTION noisy_noise()",
]
SCHEMA = [
    "CREATE TABLE copied (id INT PRIMARY KEY, note TEXT)",
    "CREATE TABLE made (id INT, note TEXT)",
    "CREATE FUNCTION make_row(k INT) RETURNS INT AS $$ BEGIN "
    "INSERT INTO made VALUES (k, 'made'); RETURN k; END; $$ LANGUAGE plpgsql",
    "CREATE TABLE vol (id INT PRIMARY KEY, v DOUBLE PRECISION, u UUID, t TIMESTAMPTZ, "
    "d DOUBLE PRECISION DEFAULT random())",
    "INSERT INTO acc VALUES (1, 100), (2, 100)",
    "INSERT INTO noisy VALUES (1, 0)",
]


def connect(name):
    if name == "postgres":
        return connect_as(SERVERS[name], "postgres", None)
    return connect_as(SERVERS[name], "admin", "pw")


def count(conn, table):
    return run(conn, "SELECT count(*) FROM %s" % table)[0][0]


def count_elsewhere(name, table):
    """The count another session reads now: a new one, as a T1000 connection reads the snapshot
    of its kernel until its own next write."""
    conn = connect(name)
    try:
        return count(conn, table)
    finally:
        conn.close()


def copy_rows(conn, table, rows):
    data = "".join("%d\t%s\n" % row for row in rows)
    with conn.cursor() as cur:
        cur.copy_expert("COPY %s FROM STDIN" % table, io.StringIO(data))


def copied_out(conn, table):
    """The rows COPY ... TO STDOUT gives the session: what its transaction sees, as its SELECT."""
    out = io.StringIO()
    with conn.cursor() as cur:
        cur.copy_expert("COPY %s TO STDOUT" % table, out)
    return len(out.getvalue().splitlines())


def outcome(conn, sql):
    """None, or the SQLSTATE the statement failed with."""
    try:
        run(conn, sql)
        return None
    except psycopg2.Error as error:
        return error.pgcode


def belongs_to_transaction(name, what, write, table, rows):
    """`write` inside a transaction adds `rows` rows to `table`: seen by its own reads, by no
    other session before COMMIT, gone after ROLLBACK, kept once after COMMIT."""
    own = connect(name)
    before = count_elsewhere(name, table)
    for end, kept in (("ROLLBACK", 0), ("COMMIT", rows)):
        run(own, "BEGIN")
        write(own)
        check(count(own, table) == before + rows,
              "%s: %s: its own read sees %d rows" % (name, what, count(own, table) - before))
        check(copied_out(own, table) == before + rows,
              "%s: %s: its own COPY TO STDOUT gives %d rows"
              % (name, what, copied_out(own, table) - before))
        seen = count_elsewhere(name, table) - before
        check(seen == 0, "%s: %s: another session sees %d rows before %s"
              % (name, what, seen, end))
        check(outcome(own, end) is None, "%s: %s: %s failed" % (name, what, end))
        got = count_elsewhere(name, table) - before
        check(got == kept, "%s: %s: %d rows after %s, not %d" % (name, what, got, end, kept))
        before += kept
    own.close()


def writes_belong(name):
    conn = connect(name)
    for sql in (PG_SCHEMA if name == "postgres" else OURS_SCHEMA) + SCHEMA:
        run(conn, sql)
    belongs_to_transaction(name, "COPY FROM STDIN",
                           lambda c: copy_rows(c, "copied", [(1, "a"), (2, "b"), (3, "c")]),
                           "copied", 3)
    belongs_to_transaction(name, "SELECT of a function that inserts",
                           lambda c: run(c, "SELECT make_row(7)"), "made", 1)
    belongs_to_transaction(name, "a trigger that writes",
                           lambda c: run(c, "UPDATE acc SET bal = bal - 1 WHERE id = 1"),
                           "audit", 1)
    conn.close()


# Statements of one transaction that write volatile values; the last value is what the
# statements returned, checked against what the COMMIT kept.
VOLATILE = [
    ("random()", ["INSERT INTO vol (id, v) VALUES ({k}, random()) RETURNING v"],
     "SELECT v FROM vol WHERE id = {k}"),
    ("gen_random_uuid()", ["INSERT INTO vol (id, u) VALUES ({k}, gen_random_uuid()) RETURNING u"],
     "SELECT u FROM vol WHERE id = {k}"),
    ("clock_timestamp()",
     ["INSERT INTO vol (id, t) VALUES ({k}, clock_timestamp()) RETURNING t::text"],
     "SELECT t::text FROM vol WHERE id = {k}"),
    ("a DEFAULT random() column", ["INSERT INTO vol (id) VALUES ({k}) RETURNING d"],
     "SELECT d FROM vol WHERE id = {k}"),
    ("UPDATE SET random()", ["INSERT INTO vol (id, v) VALUES ({k}, 0)",
                             "UPDATE vol SET v = random() WHERE id = {k} RETURNING v"],
     "SELECT v FROM vol WHERE id = {k}"),
    ("a time zone changed between two writes",
     ["SET TIME ZONE 'UTC'", "INSERT INTO vol (id, t) VALUES ({k}, '2024-01-01 12:00')",
      "SET TIME ZONE 'Asia/Tokyo'",
      "INSERT INTO vol (id, t) VALUES ({k} + 1000000, '2024-01-01 12:00')",
      "SET TIME ZONE 'UTC'",
      "SELECT string_agg(t::text, ',' ORDER BY id) FROM vol WHERE id IN ({k}, {k} + 1000000)"],
     "SELECT string_agg(t::text, ',' ORDER BY id) FROM vol WHERE id IN ({k}, {k} + 1000000)"),
    ("a trigger writing random()",
     ["UPDATE noisy SET bal = bal + 1 WHERE id = 1",
      "SELECT r FROM noise ORDER BY r DESC LIMIT 1"],
     "SELECT r FROM noise ORDER BY r DESC LIMIT 1"),
]


def volatile_commits(name):
    conn = connect(name)
    key = 0
    for what, statements, read in VOLATILE:
        for _ in range(ROUNDS):
            key += 1
            if what.startswith("a trigger"):
                run(conn, "DELETE FROM noise")
            run(conn, "BEGIN")
            got = None
            for sql in statements:
                rows = run(conn, sql.format(k=key))
                if rows:
                    got = rows[-1][0]
            state = outcome(conn, "COMMIT")
            check(state is None, "%s: alone, %s: COMMIT answered %s" % (name, what, state))
            kept = run(conn, read.format(k=key))[0][0]
            check(kept == got, "%s: %s: the statements returned %r, %r was kept"
                  % (name, what, got, kept))
    conn.close()


def refused_commit_keeps_nothing(name):
    """A COMMIT another session's change refuses keeps nothing of the transaction's writes."""
    own, other = connect(name), connect(name)
    tables = ("copied", "made", "audit", "acc")
    before = dict((t, count_elsewhere(name, t)) for t in tables)
    balances = run(other, "SELECT bal FROM acc ORDER BY id")
    run(own, "BEGIN")
    run(own, "SELECT bal FROM acc WHERE id = 2")
    copy_rows(own, "copied", [(100, "x"), (101, "y"), (102, "z")])
    run(own, "SELECT make_row(100)")
    run(own, "UPDATE acc SET bal = bal + 5 WHERE id = 1")
    run(other, "UPDATE acc SET bal = bal + 1 WHERE id = 1")
    state = outcome(own, "COMMIT")
    check(state == "40001", "%s: a COMMIT after another session's change answered %s"
          % (name, state))
    check(own.get_transaction_status() == psycopg2.extensions.TRANSACTION_STATUS_IDLE,
          "%s: the session is not idle after the refused COMMIT" % name)
    # The other session's UPDATE fired the trigger: its audit row is the only new one.
    before["audit"] += 1
    for table in tables:
        check(count_elsewhere(name, table) == before[table],
              "%s: the refused COMMIT left rows in %s" % (name, table))
    reader = connect(name)
    after = run(reader, "SELECT bal FROM acc ORDER BY id")
    reader.close()
    check(after == [(balances[0][0] + 1,), balances[1]],
          "%s: balances %s after the refused COMMIT" % (name, after))
    # The session goes on: its next transaction commits.
    run(own, "BEGIN")
    copy_rows(own, "copied", [(103, "kept")])
    check(outcome(own, "COMMIT") is None, "%s: the COMMIT after a refused one failed" % name)
    check(count_elsewhere(name, "copied") == before["copied"] + 1,
          "%s: the next COPY was not kept" % name)
    own.close()
    other.close()


def reference_broken_by_another(name):
    """A COMMIT whose child row names a parent another session removed first, or whose parent
    removal another session's new child row names, is refused and keeps nothing."""
    own, other = connect(name), connect(name)
    for sql in ("CREATE TABLE parent (id INT PRIMARY KEY)",
                "CREATE TABLE child (id INT PRIMARY KEY, p INT REFERENCES parent (id))",
                "INSERT INTO parent VALUES (1), (2)"):
        run(own, sql)
    run(own, "BEGIN")
    run(own, "INSERT INTO child VALUES (1, 1)")
    run(other, "DELETE FROM parent WHERE id = 1")
    state = outcome(own, "COMMIT")
    check(state == "40001", "%s: a child of a removed parent: COMMIT answered %s" % (name, state))
    run(own, "BEGIN")
    run(own, "DELETE FROM parent WHERE id = 2")
    run(other, "INSERT INTO child VALUES (2, 2)")
    state = outcome(own, "COMMIT")
    check(state == "40001", "%s: a parent another named: COMMIT answered %s" % (name, state))
    reader = connect(name)
    got = run(reader, "SELECT (SELECT count(*) FROM parent), (SELECT count(*) FROM child)")
    check(got == [(1, 1)], "%s: parent and child rows %s after the refused COMMITs" % (name, got))
    for conn in (own, other, reader):
        conn.close()


def restarted(name):
    conn = connect(name)
    refused = 1 if name == "t1000" else 0
    expected = {"copied": 3 + refused, "made": 1, "audit": 1 + refused}
    for table, rows in expected.items():
        got = count(conn, table)
        check(got == rows, "%s after kill -9: %s holds %d rows, not %d" % (name, table, got, rows))
    conn.close()


def main():
    for name in SERVERS:
        if PHASE == "live":
            writes_belong(name)
            volatile_commits(name)
            if name == "t1000":
                refused_commit_keeps_nothing(name)
                reference_broken_by_another(name)
        else:
            restarted(name)
    print("ok")


main()
