#!/usr/bin/env bash
# sqlsmith's random statements over the tables of tests/e2e/subquery_speed_differential.py,
# generated against a throw-away PostgreSQL 15 on fresh seeds (QUERIES each), then each replayed
# on QorkivDB (Release build) and on PostgreSQL with the same data, statement_timeout 1 s and a
# client-side cap of 2.5 s (a statement still running then is abandoned with its connection).
# Prints per seed, of the statements PostgreSQL answers within 200 ms (those sampling with
# TABLESAMPLE SYSTEM left out: its pages are not ours), how many end here within 2 s, how many
# were refused for working memory (53200) or a row limit, whether the answers both give are the
# same rows (in any order, where no LIMIT or random call leaves them free), and the statements
# that ran past their statement_timeout by more than a second. SLOW=FILE writes every statement
# that took here more than 2 s, or more than ten times PostgreSQL's time and 200 ms, with both
# times, for a closer look.
# Not a test: run it by hand (`bench/sqlsmith_beside_postgres.sh [seeds] [queries]`).
source "$(dirname "$0")/beside_postgres.sh"
command -v sqlsmith >/dev/null || { echo "sqlsmith not installed"; exit 77; }
python=$(psycopg2_python) || { echo "psycopg2 not installed"; exit 77; }
start_postgres
SEEDS=${1:-"$RANDOM $RANDOM $RANDOM $RANDOM"}
QUERIES=${2:-3000}

"$python" - "$port" "$PG_PORT" "$ROOT" "$QUERIES" "${SLOW:-}" $SEEDS <<'PY'
import re, select, subprocess, sys, time
import psycopg2
import psycopg2.extensions

qport, pport, root, queries, slow_file = sys.argv[1:6]
seeds = sys.argv[6:]
sys.path.insert(0, f"{root}/tests/e2e")
from subquery_speed_differential import SETUP

TIMEOUT_MS = 1000
CAP = 2.5      # the client stops waiting here
FAST = 0.2     # PostgreSQL's time that makes a statement count
WITHIN = 2.0   # the time a counted statement must end in here
DSN = {"qorkivdb": f"host=127.0.0.1 port={qport} user=u password=bench dbname=kivdb sslmode=disable",
       "postgresql": f"host=127.0.0.1 port={pport} user=postgres dbname=kivdb sslmode=disable"}


def wait(conn, deadline):
    """Polls an asynchronous connection until it is ready; False when the deadline passed."""
    while True:
        state = conn.poll()
        if state == psycopg2.extensions.POLL_OK:
            return True
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        fd = conn.fileno()
        if state == psycopg2.extensions.POLL_READ:
            select.select([fd], [], [], left)
        else:
            select.select([], [fd], [], left)


def connect(name):
    conn = psycopg2.connect(DSN[name], async_=1)
    if not wait(conn, time.monotonic() + 30):
        sys.exit(f"{name} did not accept a connection")
    return conn


def run(conn, sql, cap):
    """Seconds `sql` took, how it ended: 'done' (an answer), 'error', 'timeout' (the server
    stopped it) or 'capped' (still running at the client's cap), and what it gave: its rows, or
    the error's SQLSTATE and message."""
    cur = conn.cursor()
    start = time.monotonic()
    cur.execute(sql)
    try:
        if not wait(conn, start + cap):
            return time.monotonic() - start, "capped", None
    except psycopg2.errors.QueryCanceled:
        return time.monotonic() - start, "timeout", None
    except psycopg2.Error as e:
        return time.monotonic() - start, "error", (e.pgcode, str(e).strip())
    took = time.monotonic() - start
    try:
        rows = cur.fetchall() if cur.description else []
    except psycopg2.Error:
        rows = []
    return took, "done", rows


def refused_for_size(gave):
    """Whether an error is a refusal for working memory or a row limit."""
    code, message = gave
    return code == "53200" or "row limit" in message


def same_answer(sql, mine, theirs):
    """Whether two answers hold the same rows, in any order; None when the statement leaves
    which rows come free (a LIMIT or a random call), so that they cannot be compared."""
    if re.search(r"\blimit\b|random|tablesample|now\(\)|clock_|version\(|pg_", sql, re.I):
        return None
    def key(rows):
        return sorted(repr(tuple(str(v) for v in row)) for row in rows)
    return key(mine) == key(theirs)


class Server:
    def __init__(self, name):
        self.name = name
        self.conn = connect(name)
        run(self.conn, f"SET statement_timeout = {TIMEOUT_MS}", 30)

    def timed(self, sql):
        """One statement inside a transaction rolled back afterwards, so that the data stays
        as loaded; a connection abandoned at the cap is replaced (its transaction goes with
        it)."""
        run(self.conn, "BEGIN", 30)
        took, ended, gave = run(self.conn, sql, CAP)
        if ended == "capped":
            self.conn.close()
            self.conn = connect(self.name)
            run(self.conn, f"SET statement_timeout = {TIMEOUT_MS}", 30)
        else:
            run(self.conn, "ROLLBACK", 30)
        return took, ended, gave


def load(name):
    conn = psycopg2.connect(DSN[name])
    conn.autocommit = True
    conn.cursor().execute(SETUP)
    conn.close()


def generated(seed):
    """The statements sqlsmith writes for `seed` against PostgreSQL, read back from its dump."""
    out = subprocess.run(["timeout", "900", "sqlsmith", f"--target={DSN['postgresql']}",
                          f"--seed={seed}", f"--max-queries={queries}", "--dump-all-queries"],
                         capture_output=True, text=True)
    return [q.strip() for q in out.stdout.split(";\n") if q.strip().lower().startswith(
        ("select", "with", "insert", "update", "delete", "merge"))]


SYSTEM_SAMPLE = re.compile(r"tablesample\s+system", re.I)
for name in DSN:
    load(name)
servers = {name: Server(name) for name in DSN}
slow = []
totals = [0, 0, 0]
for seed in seeds:
    statements = generated(seed)
    fast = within = system = 0
    overran, refused, differ = [], [], []
    compared = equal = 0
    for sql in statements:
        pg, pg_ended, pg_gave = servers["postgresql"].timed(sql)
        ours, ended, gave = servers["qorkivdb"].timed(sql)
        if ours > TIMEOUT_MS / 1000 + 1:
            overran.append((ours, ended, sql))
        if ours > WITHIN or (ours > FAST and ours > 10 * pg):
            slow.append((ours, ended, pg, pg_ended, sql))
        if pg_ended in ("done", "error") and pg < FAST and SYSTEM_SAMPLE.search(sql):
            system += 1
            continue
        if pg_ended not in ("done", "error") or pg >= FAST:
            continue
        fast += 1
        within += ended != "capped" and ours <= WITHIN
        if ended == "error" and refused_for_size(gave):
            refused.append((gave, sql))
        if pg_ended == "done" and ended == "done":
            same = same_answer(sql, gave, pg_gave)
            if same is not None:
                compared += 1
                equal += same
                if not same:
                    differ.append(sql)
    print(f"seed {seed}: {len(statements)} statements; PostgreSQL answered {fast} within "
          f"200 ms (and {system} more with TABLESAMPLE SYSTEM), {within} of them "
          f"({100 * within / max(fast, 1):.1f}%) ended here within 2 s; {len(refused)} refused "
          f"for working memory or a row limit; {equal} of {compared} answers without LIMIT or "
          f"randomness equal; {len(overran)} ran past the 1 s statement_timeout by more than a "
          f"second", flush=True)
    for took, ended, sql in overran[:5]:
        print(f"  {took:.1f} s ({ended}): {' '.join(sql.split())[:300]}")
    for gave, sql in refused[:5]:
        print(f"  refused {gave[0]}: {' '.join(sql.split())[:300]}")
    for sql in differ[:5]:
        print(f"  differs: {' '.join(sql.split())[:300]}")
    totals = [totals[0] + fast, totals[1] + within, totals[2] + len(overran)]
print(f"all seeds: {totals[1]} of {totals[0]} ({100 * totals[1] / max(totals[0], 1):.1f}%) "
      f"within 2 s; {totals[2]} past their statement_timeout by more than a second")
if slow_file:
    with open(slow_file, "w") as out:
        for ours, ended, pg, pg_ended, sql in sorted(slow, reverse=True):
            out.write(f"-- here {ours:.3f} s ({ended}), PostgreSQL {pg:.3f} s ({pg_ended})\n"
                      f"{sql};\n")
PY
