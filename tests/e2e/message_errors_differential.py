"""Query messages of several statements on QorkivDB and PostgreSQL 15 through psql, one session
per case, each -c one message: the statements run as one implicit transaction, and the first
error skips the rest of the message. What psql prints (results and tags; PostgreSQL's warnings
aside) and the rows stored afterwards must be the same."""
import subprocess
import sys

import psycopg2

OURS, PG = int(sys.argv[1]), int(sys.argv[2])

CASES = [
    # (name, messages of one session)
    ("error first", ["INSERT INTO m VALUES (1/0); INSERT INTO m VALUES (2)"]),
    ("error in an explicit transaction",
     ["BEGIN; INSERT INTO m VALUES (3); INSERT INTO m VALUES (1/0); INSERT INTO m VALUES (4); "
      "COMMIT"]),
    ("the implicit transaction rolls back", ["INSERT INTO m VALUES (5); INSERT INTO m VALUES (1/0)"]),
    ("the implicit transaction commits", ["INSERT INTO m VALUES (6); INSERT INTO m VALUES (7)"]),
    ("a transfer commits whole or not at all",
     ["UPDATE acc SET bal = bal - 10 WHERE id = 1; UPDATE acc SET bal = bal + 10 / 0 WHERE id = 2",
      "UPDATE acc SET bal = bal - 10 WHERE id = 1; UPDATE acc SET bal = bal + 10 WHERE id = 2"]),
    ("COMMIT ends it, the next statement opens another",
     ["INSERT INTO m VALUES (8); COMMIT; INSERT INTO m VALUES (9); INSERT INTO m VALUES (1/0)"]),
    ("ROLLBACK ends it", ["INSERT INTO m VALUES (10); ROLLBACK; INSERT INTO m VALUES (11)"]),
    ("BEGIN makes it explicit, kept open past the message",
     ["INSERT INTO m VALUES (12); BEGIN; INSERT INTO m VALUES (13)", "ROLLBACK"]),
    ("an explicit transaction is left aborted",
     ["BEGIN; INSERT INTO m VALUES (14); SELECT 1/0", "INSERT INTO m VALUES (15)", "COMMIT"]),
    ("a transaction that wrote nothing yet is left aborted",
     ["BEGIN; SELECT 1/0", "SELECT 1 AS a", "ROLLBACK", "SELECT 2 AS b"]),
    ("a transaction of earlier messages is left aborted",
     ["BEGIN", "INSERT INTO m VALUES (16); INSERT INTO m VALUES (1/0)", "COMMIT"]),
    ("results before the error are sent", ["SELECT 1 AS a; SELECT 1/0; SELECT 2 AS b"]),
    ("a setting of a failed message is taken back",
     ["SET TIME ZONE 'UTC'", "SET TIME ZONE 'Asia/Tokyo'; SELECT 1/0", "SHOW TIME ZONE",
      "SET TIME ZONE 'Asia/Tokyo'; SELECT 1 AS a", "SHOW TIME ZONE"]),
    ("a failing statement alone", ["INSERT INTO m VALUES (1/0)", "INSERT INTO m VALUES (17)"]),
]

SETUP = ["DROP TABLE IF EXISTS m", "DROP TABLE IF EXISTS acc", "CREATE TABLE m (a INTEGER)",
         "CREATE TABLE acc (id INTEGER PRIMARY KEY, bal INTEGER)",
         "INSERT INTO acc VALUES (1, 100), (2, 100)"]
STORED = ["SELECT a FROM m ORDER BY a", "SELECT id, bal FROM acc ORDER BY id"]


def psql(port, user, messages):
    args = ["psql", "-X", "-w", "-d",
            "host=127.0.0.1 port=%d user=%s password=pw dbname=kivdb sslmode=disable" % (port, user)]
    for message in messages:
        args += ["-c", message]
    run = subprocess.run(args, capture_output=True, text=True, timeout=60)
    errors = [line for line in run.stderr.splitlines() if line.startswith("ERROR")]
    return run.stdout, errors


def outcome(port, user, messages):
    """What psql prints of the setup, the case's messages and the rows stored: every case leaves
    its session outside a transaction."""
    return psql(port, user, SETUP + messages + STORED)


def status_after_failed_block(port, user):
    """The transaction status ReadyForQuery reports after a message stopped inside a block, and
    after the client ended it."""
    conn = psycopg2.connect(host="127.0.0.1", port=port, user=user, password="pw", dbname="kivdb",
                            sslmode="disable")
    conn.autocommit = True  # every execute goes as it is, one message
    statuses = []
    for message in ["BEGIN; SELECT 1 / 0", "ROLLBACK"]:
        try:
            conn.cursor().execute(message)
        except psycopg2.Error:
            pass
        statuses.append(conn.info.transaction_status)
    conn.close()
    return statuses


failures = 0
ours, theirs = status_after_failed_block(OURS, "admin"), status_after_failed_block(PG, "postgres")
if ours != theirs:
    failures += 1
    print("transaction status: ours %r, PostgreSQL %r" % (ours, theirs))
for name, messages in CASES:
    ours = outcome(OURS, "admin", messages)
    theirs = outcome(PG, "postgres", messages)
    if ours != theirs:
        failures += 1
        print("%s:\n  ours:       %r\n  PostgreSQL: %r" % (name, ours, theirs))
if failures:
    sys.exit(1)
print("ok")
