#!/usr/bin/env python3
"""Speed mode through two doors: usage speed_mode_doors.py PSQL_PORT STUDIO_PORT PASSWORD.

Runs the table of statements in order through psql (the PostgreSQL door, each row its own
connection) and through POST /api/sql (the console) of two servers that started alike, and
compares what each door answers, rendered the way psql prints it. A row of several statements
runs them in one session; the answer compared is the last statement's.
"""
import json
import os
import subprocess
import sys
import urllib.request

PSQL_PORT, STUDIO_PORT, PASSWORD = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
SEP = "\x1f"
# libpq keeps a command's status in a 64-byte buffer: psql shows at most 63 bytes of a tag.
TAG_BYTES = 63

# (statement, a text its answer must hold): the second keeps both doors from agreeing on a
# wrong answer, such as a syntax error at both.
STATEMENTS = [
    ("SHOW VELTRA STATUS", "gear" + SEP + "1 (Legacy)"),
    ("  show veltra status and whatever follows  ", "workers" + SEP + "0"),
    ("DISABLE VELTRA SPEED", "VELTRA: already in Gear 1 (Legacy)"),
    ("ENABLE VELTRA SPEED", "VELTRA: insufficient resources for Gear 2. PAO proven: "),
    ("SHOW veltra_points", "1.00"),
    ("SHOW ALL", "veltra_gear" + SEP + "1 (Legacy)"),
    # Speed mode's commands take no part in a transaction, one just begun included.
    ("BEGIN; SHOW VELTRA STATUS", "gear" + SEP + "1 (Legacy)"),
    ("BEGIN; DISABLE VELTRA SPEED", "VELTRA: already in Gear 1 (Legacy)"),
    ("SET veltra_points = 2", "SET veltra_points = 2"),
    ("show VELTRA_POINTS;", "2.00"),
    ("SELECT 'ENABLE VELTRA SPEED' AS text", "ENABLE VELTRA SPEED"),
    ("CREATE TABLE speed_t (id INTEGER PRIMARY KEY, name TEXT)", "CREATE TABLE"),
    ("INSERT INTO speed_t VALUES (1, 'one'), (2, 'two'), (3, 'three')", "INSERT 0 3"),
    ("ENABLE VELTRA SPEED", "VELTRA SPEED ENABLED — Gear 2 active. Workers: 2"),
    ("SELECT name FROM speed_t WHERE id = 2", "two"),
    ("enable veltra speed", "VELTRA: already in Gear 2 (Veltra Speed)"),
    ("SHOW VELTRA STATUS", "worker_1" + SEP + "hash [32768-65535] state=Active"),
    ("SHOW ALL;", "veltra_points" + SEP + "2.0"),
    ("SELECT count(*) FROM speed_t", "3"),
    ("SELECT * FROM speed_t WHERE id = 3", "3" + SEP + "three"),
    ("BEGIN; SELECT name FROM speed_t WHERE id = 3", "three"),
    ("BEGIN; SHOW ALL", "veltra_gear" + SEP + "2 (Veltra Speed)"),
    ("INSERT INTO speed_t VALUES (4, 'four')", "INSERT 0 1"),
    ("UPDATE speed_t SET name = 'TWO' WHERE id = 2", "UPDATE 1"),
    ("SELECT name FROM speed_t WHERE id = 2", "TWO"),
    ("DELETE FROM speed_t WHERE id = 1", "DELETE 1"),
    ("SELECT * FROM speed_t ORDER BY id", "4" + SEP + "four"),
    ("SELECT * FROM no_such_table", "ERROR: "),
    ("RESET veltra_points", "RESET veltra_points"),
    ("SHOW ALL", "veltra_gear" + SEP + "2 (Veltra Speed)"),
    ("DISABLE VELTRA SPEED", "VELTRA SPEED DISABLED — returned to Gear 1."),
    ("SHOW VELTRA STATUS", "status" + SEP + "Gear 1 — single engine + turbo fast path"),
    ("SHOW ALL", "veltra_points" + SEP + "1.0"),
    ("SELECT * FROM speed_t ORDER BY id", "3" + SEP + "three"),
]


def through_psql(sql):
    *leading, last = sql.split("; ")
    # The leading statements' tags are not printed.
    quiet = [arg for statement in leading for arg in ("-c", statement)]
    run = subprocess.run(
        ["psql", "-X", "-w", "-A", "-F", SEP, "-P", "footer=off", "-P", "null=NULL",
         f"host=127.0.0.1 port={PSQL_PORT} user=admin dbname=kivdb sslmode=disable",
         "-c", "\\set QUIET on", *quiet, "-c", "\\set QUIET off", "-c", last],
        capture_output=True, env={**os.environ, "PGPASSWORD": PASSWORD})
    if run.returncode != 0:
        first = run.stderr.decode(errors="replace").splitlines()[0]
        return ["ERROR: " + first.removeprefix("ERROR:  ")]
    return run.stdout.decode(errors="replace").splitlines()


def through_console(sql):
    request = urllib.request.Request(
        f"http://127.0.0.1:{STUDIO_PORT}/api/sql", data=json.dumps({"sql": sql}).encode(),
        headers={"X-Admin-Key": PASSWORD, "Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=60) as response:
        reply = json.load(response)
    if not reply["ok"]:
        return ["ERROR: " + reply["message"]]
    if reply["is_query"]:
        header = SEP.join(column["name"] for column in reply["columns"])
        return [header] + [SEP.join(row) for row in reply["rows"]]
    return [reply["message"].encode()[:TAG_BYTES].decode(errors="replace")]


# Seconds since the enable: the one value that depends on when it is asked.
def steady(lines):
    return [line.split(SEP)[0] + SEP + "*" if line.startswith("pao_age_secs" + SEP) else line
            for line in lines]


failures = []
for sql, holds in STATEMENTS:
    by_psql = steady(through_psql(sql))
    by_console = steady(through_console(sql))
    if by_psql != by_console:
        failures.append(f"{sql!r}:\n  psql:    {by_psql}\n  console: {by_console}")
    elif not any(holds in line for line in by_psql):
        failures.append(f"{sql!r}: no {holds!r} in {by_psql}")
for failure in failures:
    print("FAIL: " + failure, file=sys.stderr)
sys.exit(1 if failures else 0)
