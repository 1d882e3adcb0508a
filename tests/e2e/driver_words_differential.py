"""Statements drivers and tools send, on QorkivDB and PostgreSQL 15 through psycopg2, one
autocommit session per case: each statement's SQLSTATE (or its tag and rows) and the warnings
it raises must be the same."""
import sys

import psycopg2

OURS, PG = int(sys.argv[1]), int(sys.argv[2])

SETUP = [
    "DROP TABLE IF EXISTS u", "DROP TABLE IF EXISTS t2", "DROP TABLE IF EXISTS tgt",
    "DROP TABLE IF EXISTS pk2", "DROP SEQUENCE IF EXISTS ro_seq",
    "CREATE TABLE u (k INTEGER PRIMARY KEY, v INTEGER)",
    "CREATE TABLE t2 (a INTEGER, b INTEGER)",
    "CREATE TABLE tgt (id INTEGER PRIMARY KEY, v INTEGER)",
    "CREATE TABLE pk2 (a INTEGER, b INTEGER, c INTEGER, CONSTRAINT pk2_ab PRIMARY KEY (a, b))",
    "INSERT INTO u VALUES (1, 1), (2, 2)",
    "INSERT INTO t2 VALUES (1, 2), (1, 1), (2, 5)",
    "CREATE SEQUENCE ro_seq",
]

CASES = [
    # (name, statements of one session)
    ("MERGE's tag counts the rows it changed",
     ["MERGE INTO tgt USING (SELECT 1 AS id, 2 AS v) s ON tgt.id = s.id "
      "WHEN NOT MATCHED THEN INSERT VALUES (s.id, s.v)",
      "MERGE INTO tgt USING u s ON tgt.id = s.k WHEN MATCHED THEN UPDATE SET v = s.v "
      "WHEN NOT MATCHED THEN INSERT VALUES (s.k, s.v)",
      "SELECT id, v FROM tgt ORDER BY id"]),
    ("ON CONFLICT DO UPDATE reaching one row twice",
     ["INSERT INTO u VALUES (3, 2), (3, 3) ON CONFLICT (k) DO UPDATE SET v = excluded.v",
      "INSERT INTO u VALUES (1, 9), (1, 8) ON CONFLICT (k) DO UPDATE SET v = excluded.v",
      "INSERT INTO u VALUES (4, 1), (4, 2) ON CONFLICT (k) DO NOTHING",
      "SELECT k, v FROM u ORDER BY k"]),
    ("ON CONFLICT needs a key on exactly its columns",
     ["INSERT INTO u VALUES (1, 2) ON CONFLICT (v) DO NOTHING",
      "INSERT INTO pk2 VALUES (1, 1, 1) ON CONFLICT (a) DO NOTHING",
      "INSERT INTO pk2 VALUES (1, 1, 1) ON CONFLICT (b, a) DO NOTHING",
      "INSERT INTO pk2 VALUES (1, 1, 2) ON CONFLICT (b, a) DO UPDATE SET c = excluded.c",
      "SELECT a, b, c FROM pk2"]),
    ("ON CONFLICT ON CONSTRAINT",
     ["INSERT INTO u VALUES (1, 2) ON CONFLICT ON CONSTRAINT u_pkey DO NOTHING",
      "INSERT INTO u VALUES (1, 7) ON CONFLICT ON CONSTRAINT u_pkey DO UPDATE SET v = 7",
      "INSERT INTO pk2 VALUES (5, 5, 5) ON CONFLICT ON CONSTRAINT pk2_ab DO NOTHING",
      "INSERT INTO u VALUES (1, 2) ON CONFLICT ON CONSTRAINT nosuch DO NOTHING",
      "SELECT k, v FROM u ORDER BY k"]),
    ("DISTINCT ON must lead the ORDER BY",
     ["SELECT DISTINCT ON (a) a, b FROM t2 ORDER BY b",
      "SELECT DISTINCT ON (a) a, b FROM t2 ORDER BY a, b",
      "SELECT DISTINCT ON (a) a, b FROM t2 ORDER BY 1, b DESC",
      "SELECT DISTINCT ON (a, b) a, b FROM t2 ORDER BY b, a",
      "SELECT DISTINCT ON (b) a, b FROM t2 ORDER BY a"]),
    ("error codes",
     ["SELECT ntile(0) OVER () FROM u",
      "SELECT 'a' ~ '('",
      "SELECT sum(k) OVER (ROWS BETWEEN 1 FOLLOWING AND CURRENT ROW) FROM u",
      "SELECT sum(k) OVER (ROWS BETWEEN UNBOUNDED FOLLOWING AND CURRENT ROW) FROM u",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r, r r2) SELECT * FROM r",
      "WITH RECURSIVE r(n) AS (SELECT 1 FROM r UNION ALL SELECT n + 1 FROM r WHERE n < 3) "
      "SELECT * FROM r",
      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT r.n + 1 FROM r WHERE r.n < 3) "
      "SELECT * FROM r",
      "WITH RECURSIVE n(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM n WHERE n < 3) "
      "SELECT * FROM n"]),
    ("a trigger naming no function is refused at once",
     ["CREATE TRIGGER trg BEFORE INSERT ON t2 FOR EACH ROW EXECUTE FUNCTION nosuch()",
      "CREATE TRIGGER trg BEFORE INSERT ON t2 FOR EACH ROW EXECUTE PROCEDURE nosuch()",
      "INSERT INTO t2 VALUES (9, 9)",
      "SELECT count(*) FROM t2"]),
    ("COMMIT and ROLLBACK outside a transaction warn",
     ["COMMIT", "ROLLBACK", "END", "BEGIN", "COMMIT"]),
    ("COMMIT of a message's implicit transaction warns",
     ["INSERT INTO u VALUES (7, 7); COMMIT; SELECT k FROM u WHERE k = 7"]),
    ("DISCARD's tag", ["DISCARD ALL", "DISCARD PLANS"]),
    ("BEGIN with its modes",
     ["BEGIN READ ONLY", "SELECT count(*) FROM u", "INSERT INTO u VALUES (5, 5)", "ROLLBACK",
      "BEGIN READ WRITE", "INSERT INTO u VALUES (5, 5)", "COMMIT",
      "BEGIN ISOLATION LEVEL SERIALIZABLE, READ ONLY, DEFERRABLE", "UPDATE u SET v = 0",
      "ROLLBACK",
      "START TRANSACTION READ ONLY", "DELETE FROM u", "ROLLBACK",
      "BEGIN NOT DEFERRABLE READ WRITE ISOLATION LEVEL READ COMMITTED", "DELETE FROM u WHERE k = 5",
      "COMMIT",
      "BEGIN READ ONLY", "CREATE TABLE ro (a INTEGER)", "ROLLBACK",
      "BEGIN READ BANANA",
      "SELECT k, v FROM u ORDER BY k"]),
    ("SET TRANSACTION and the session's default",
     ["BEGIN", "SET TRANSACTION READ ONLY", "SHOW transaction_read_only",
      "INSERT INTO u VALUES (6, 6)", "ROLLBACK",
      "SET TRANSACTION READ ONLY",
      "SET default_transaction_read_only = on", "SHOW default_transaction_read_only",
      "INSERT INTO u VALUES (6, 6)", "BEGIN", "INSERT INTO u VALUES (6, 6)", "ROLLBACK",
      "BEGIN READ WRITE", "INSERT INTO u VALUES (6, 6)", "COMMIT",
      "SET default_transaction_read_only = maybe",
      "RESET default_transaction_read_only",
      "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY", "UPDATE u SET v = 1",
      "SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE", "UPDATE u SET v = 1 WHERE k = 6",
      "SELECT k, v FROM u ORDER BY k"]),
    ("a read-only transaction moves no sequence and locks no row",
     ["BEGIN READ ONLY", "SELECT nextval('ro_seq')", "ROLLBACK",
      "BEGIN READ ONLY", "SELECT setval('ro_seq', 5)", "ROLLBACK",
      "BEGIN READ ONLY", "SELECT nextval('no_such_seq')", "ROLLBACK",
      "BEGIN READ ONLY", "SELECT currval('ro_seq')", "ROLLBACK",
      "BEGIN READ ONLY", "SELECT k FROM u WHERE k = 1 FOR UPDATE", "ROLLBACK",
      "BEGIN READ ONLY", "SELECT k FROM u ORDER BY k FOR NO KEY UPDATE", "ROLLBACK",
      "BEGIN READ ONLY", "SELECT k FROM u FOR KEY SHARE", "ROLLBACK",
      "BEGIN READ ONLY", "SELECT count(*) FROM (SELECT k FROM u FOR SHARE) s", "ROLLBACK",
      "BEGIN READ ONLY", "SELECT 'FOR UPDATE' AS k FROM u", "ROLLBACK",
      "SET default_transaction_read_only = on", "SELECT nextval('ro_seq')",
      "SELECT k FROM u WHERE k = 2 FOR UPDATE", "RESET default_transaction_read_only",
      "SELECT nextval('ro_seq')", "SELECT currval('ro_seq')",
      "SELECT k FROM u WHERE k = 2 FOR UPDATE"]),
    ("application_name is the session's",
     ["SET application_name = 'z'", "SHOW application_name",
      "SELECT current_setting('application_name')", "SET application_name TO other",
      "SHOW application_name", "RESET application_name", "SHOW application_name"]),
]


def connect(port, user):
    conn = psycopg2.connect(host="127.0.0.1", port=port, user=user, password="pw",
                            dbname="kivdb", sslmode="disable")
    conn.autocommit = True
    return conn


def warnings(conn):
    """The warnings the statement raised: severity and text (psycopg2 keeps their lines)."""
    found = [line.strip() for line in conn.notices if line.startswith("WARNING")]
    del conn.notices[:]
    return found


def run(port, user, statements):
    conn = connect(port, user)
    outcomes = []
    for statement in statements:
        cur = conn.cursor()
        try:
            cur.execute(statement)
            rows = cur.fetchall() if cur.description else None
            outcomes.append(("ok", cur.statusmessage, rows, warnings(conn)))
        except psycopg2.Error as error:
            outcomes.append(("error", error.pgcode, None, warnings(conn)))
    conn.close()
    return outcomes


def setup(port, user):
    conn = connect(port, user)
    for statement in SETUP:
        conn.cursor().execute(statement)
    conn.close()


def readonly_session(port, user):
    """psycopg2's read-only session: its transactions read and are refused writes."""
    conn = psycopg2.connect(host="127.0.0.1", port=port, user=user, password="pw",
                            dbname="kivdb", sslmode="disable")
    conn.set_session(readonly=True)
    cur = conn.cursor()
    cur.execute("SELECT k FROM u ORDER BY k")
    outcomes = [cur.fetchall()]
    try:
        cur.execute("INSERT INTO u VALUES (8, 8)")
        outcomes.append("inserted")
    except psycopg2.Error as error:
        outcomes.append(error.pgcode)
    conn.rollback()
    conn.close()
    return outcomes


failures = 0
sessions = []
for port, user in ((OURS, "u"), (PG, "postgres")):
    setup(port, user)
    sessions.append(readonly_session(port, user))
if sessions[0] != sessions[1]:
    failures += 1
    print(f"DIFF read-only session\n  qorkivdb:   {sessions[0]}\n  postgresql: {sessions[1]}")
for name, statements in CASES:
    answers = []
    for port, user in ((OURS, "u"), (PG, "postgres")):
        setup(port, user)
        answers.append(run(port, user, statements))
    for statement, ours, theirs in zip(statements, *answers):
        if ours != theirs:
            failures += 1
            print(f"DIFF {name}: {statement}\n  qorkivdb:   {ours}\n  postgresql: {theirs}")
print(f"{len(CASES)} cases, {failures} differences")
sys.exit(1 if failures else 0)
