#!/usr/bin/env bash
# sqlsmith's random statements over the tables of tests/e2e/subquery_speed_differential.py,
# generated against QorkivDB (Release build) on fresh seeds, then each replayed on QorkivDB and
# on a throw-away PostgreSQL 15 with the same data, statement_timeout 1 s (the statements cut
# there replayed at 10 s). Prints, of the statements PostgreSQL answers within 200 ms, how many
# end here within 2 s, and the statements that ran past their statement_timeout by more than a
# second. Not a test: run it by hand (`bench/sqlsmith_beside_postgres.sh [seeds] [queries]`).
source "$(dirname "$0")/beside_postgres.sh"
command -v sqlsmith >/dev/null || { echo "sqlsmith not installed"; exit 77; }
python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
start_postgres
SEEDS=${1:-"$RANDOM $RANDOM"}
QUERIES=${2:-1000}

"$python" - "$port" "$PG_PORT" "$ROOT" "$WORK" "$QUERIES" $SEEDS <<'PY'
import subprocess, sys, time
import psycopg2

qport, pport, root, work, queries = sys.argv[1:6]
seeds = sys.argv[6:]
sys.path.insert(0, f"{root}/tests/e2e")
from subquery_speed_differential import SETUP

def connect(port, user):
    c = psycopg2.connect(host="127.0.0.1", port=port, user=user, password="bench",
                         dbname="kivdb", sslmode="disable")
    c.autocommit = True
    return c

servers = {"qorkivdb": connect(qport, "u"), "postgresql": connect(pport, "postgres")}
for c in servers.values():
    c.cursor().execute(SETUP)

def generated(seed):
    """The statements sqlsmith writes for `seed`, read back from its dump."""
    target = f"host=127.0.0.1 port={qport} user=u password=bench dbname=kivdb sslmode=disable"
    out = subprocess.run(["timeout", "600", "sqlsmith", f"--target={target}", f"--seed={seed}",
                          f"--max-queries={queries}", "--dump-all-queries"],
                         capture_output=True, text=True)
    return [q.strip() for q in out.stdout.split(";\n") if q.strip().lower().startswith(
        ("select", "with", "insert", "update", "delete", "merge"))]

def timed(conn, sql, timeout_ms):
    """Seconds the statement took and whether it ended by itself (answer or error)."""
    # A statement whose connection failed part-way may leave its transaction open.
    try:
        conn.rollback()
    except psycopg2.Error:
        pass
    conn.autocommit = True
    cur = conn.cursor()
    cur.execute(f"SET statement_timeout = {timeout_ms}")
    conn.autocommit = False
    start = time.monotonic()
    ended = True
    try:
        cur.execute(sql)
    except psycopg2.errors.QueryCanceled:
        ended = False
    except psycopg2.Error:
        pass
    except Exception:
        pass
    took = time.monotonic() - start
    try:
        conn.rollback()
    except psycopg2.Error:
        pass
    conn.autocommit = True
    return took, ended

fast = within = 0
overran = []
for seed in seeds:
    statements = generated(seed)
    print(f"seed {seed}: {len(statements)} statements")
    for sql in statements:
        pg, pg_ended = timed(servers["postgresql"], sql, 1000)
        ours, ended = timed(servers["qorkivdb"], sql, 1000)
        if ours > 2.0:
            overran.append((ours, sql))
        if not ended:
            ours, ended = timed(servers["qorkivdb"], sql, 10000)
            if not ended:
                ours = float("inf")
        if pg_ended and pg < 0.2:
            fast += 1
            within += ours <= 2.0
print(f"PostgreSQL answered {fast} statements within 200 ms; {within} of them "
      f"({100 * within / max(fast, 1):.1f}%) ended here within 2 s")
print(f"{len(overran)} ran past a 1 s statement_timeout by more than a second")
for took, sql in overran[:10]:
    print(f"  {took:.1f} s: {sql[:300]}")
PY
