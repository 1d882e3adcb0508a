#!/usr/bin/env bash
# Joins of 8 to 64 small tables on QorkivDB (Release build), a throw-away PostgreSQL 15 and SQLite
# side by side, with an earlier build beside them when BASELINE_BIN names one. The tables and
# queries have the shape of sqllogictest's select5: 64 tables of 10 rows (a key, a permutation of
# it, a text), each query listing its tables in shuffled order and linking them in WHERE by
# shuffled key equalities, one table pinned to a single row. Each query runs five times in one
# session (psql's \timing, sqlite3's .timer); the sums of the medians per table count are printed
# with the ratio to PostgreSQL and to SQLite. Every engine must return the same rows.
# Not a test: run it by hand (`bench/many_joins.sh`) after `make release`.
source "$(dirname "$0")/beside_postgres.sh"
start_postgres

python3 - "$port" "$PG_PORT" "$WORK" "$base_port" <<'PY'
import random, re, statistics, subprocess, sys

qport, pport, work, bport = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
TABLES, ROWS, RUNS = 64, 10, 5
COUNTS = (8, 16, 32, 64)
QUERIES_PER_COUNT = 4
rng = random.Random(20261215)

load = []
for t in range(1, TABLES + 1):
    load.append(f"CREATE TABLE t{t} (a{t} INTEGER PRIMARY KEY, b{t} INTEGER, x{t} VARCHAR(40));")
    perm = list(range(1, ROWS + 1))
    rng.shuffle(perm)
    rows = ", ".join(f"({r}, {perm[r - 1]}, 'table t{t} row {r}')" for r in range(1, ROWS + 1))
    load.append(f"INSERT INTO t{t} VALUES {rows};")

def query(count):
    """A select5-shaped join: a random tree of a = b links over `count` random tables."""
    tables = rng.sample(range(1, TABLES + 1), count)
    conditions = []
    for k in range(1, count):
        mine, other = tables[k], tables[rng.randrange(k)]
        pair = [f"a{mine}=b{other}", f"b{mine}=a{other}"][rng.randrange(2)]
        if rng.randrange(2):
            left, right = pair.split("=")
            pair = f"{right}={left}"
        conditions.append(pair)
    conditions.append(f"a{rng.choice(tables)}={rng.randint(1, ROWS)}")
    rng.shuffle(conditions)
    listed = tables[:]
    rng.shuffle(listed)
    return (f"SELECT {', '.join(f'x{t}' for t in tables)} FROM "
            f"{', '.join(f't{t}' for t in listed)} WHERE {' AND '.join(conditions)}")

queries = {count: [query(count) for _ in range(QUERIES_PER_COUNT)] for count in COUNTS}

def psql(port, user, *args):
    env = {"PGPASSWORD": "bench", "PATH": "/usr/bin:/bin"}
    return subprocess.run(["psql", "-X", "-w", "-v", "ON_ERROR_STOP=1",
                           f"host=127.0.0.1 port={port} user={user} dbname=kivdb sslmode=disable",
                           *args], check=True, env=env, capture_output=True, text=True).stdout

def sqlite(*lines):
    script = "\n".join(lines) + "\n"
    return subprocess.run(["sqlite3", f"{work}/bench.db"], input=script, check=True,
                          capture_output=True, text=True).stdout

servers = {"qorkivdb": (qport, "u"), "postgresql": (pport, "postgres")}
if bport != "0":
    servers = {"baseline": (bport, "u"), **servers}
with open(f"{work}/load.sql", "w") as f:
    f.write("\n".join(load) + "\n")
for port, user in servers.values():
    psql(port, user, "-q", "-f", f"{work}/load.sql")
    if user == "postgres":
        psql(port, user, "-c", "VACUUM ANALYZE")
sqlite("BEGIN;", *load, "COMMIT;")

def server_run(port, user, sql):
    """The median time and the sorted rows of `sql` run RUNS times in one session."""
    out = psql(port, user, "-A", "-t", "-c", "\\timing on", *(["-c", sql] * RUNS))
    times = [float(t) for t in re.findall(r"^Time: ([0-9.]+) ms", out, re.M)]
    rows = sorted(line for line in out.splitlines()
                  if line and not line.startswith("Time:") and line != "Timing is on.")
    return statistics.median(times), rows

def sqlite_run(sql):
    """The same in one sqlite3 session."""
    out = sqlite(".timer on", *([sql + ";"] * RUNS))
    times = [float(t) * 1000 for t in re.findall(r"^Run Time: real ([0-9.]+)", out, re.M)]
    rows = sorted(line for line in out.splitlines() if line and not line.startswith("Run Time:"))
    return statistics.median(times), rows

names = list(servers) + ["sqlite"]
print(f"{'tables':>6} " + " ".join(f"{name + ' ms':>15}" for name in names) +
      f" {'vs pg':>6} {'vs sqlite':>9}")
for count in COUNTS:
    total = {name: 0.0 for name in names}
    for sql in queries[count]:
        answers = {}
        for name in names:
            ms, rows = sqlite_run(sql) if name == "sqlite" else server_run(*servers[name], sql)
            total[name] += ms
            answers[name] = rows
        if len({tuple(rows) for rows in answers.values()}) != 1:
            sys.exit(f"the engines disagree on: {sql}")
    print(f"{count:>6} " + " ".join(f"{total[name]:>15.2f}" for name in names) +
          f" {total['qorkivdb'] / total['postgresql']:>6.2f}"
          f" {total['qorkivdb'] / total['sqlite']:>9.2f}")
print(f"ms: sums over {QUERIES_PER_COUNT} queries of the median of {RUNS} runs each; "
      "ratios = qorkivdb / peer (lower is faster)")
PY
