#!/usr/bin/env bash
# A join of an orders table (1,000,000 and 100,000 rows) to 1,000 customers on QorkivDB (Release
# build) and a throw-away PostgreSQL 15 side by side, with an earlier build beside them when
# BASELINE_BIN names one. Each statement runs five times in one psql session; the median of
# psql's \timing is printed with the ratio to PostgreSQL.
# Not a test: run it by hand (`bench/join_bench.sh`) after `make release`.
source "$(dirname "$0")/beside_postgres.sh"
start_postgres

python3 - "$port" "$PG_PORT" "$WORK" "$base_port" <<'PY'
import re, statistics, subprocess, sys

qport, pport, work, bport = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
QUERIES = {
    "count": "SELECT COUNT(*) FROM orders{n} o JOIN customers c ON o.customer_id = c.id "
             "WHERE c.region = 'north'",
    "sum_by_region": "SELECT c.region, SUM(o.amount) FROM orders{n} o JOIN customers c "
                     "ON o.customer_id = c.id GROUP BY c.region",
}
SIZES = (100_000, 1_000_000)
REGIONS = ("north", "south", "east", "west", "centre")

def psql(port, user, *args):
    env = {"PGPASSWORD": "bench", "PATH": "/usr/bin:/bin"}
    return subprocess.run(["psql", "-X", "-w", "-v", "ON_ERROR_STOP=1",
                           f"host=127.0.0.1 port={port} user={user} dbname=kivdb sslmode=disable",
                           *args], check=True, env=env, capture_output=True, text=True).stdout

targets = {"qorkivdb": (qport, "u"), "postgresql": (pport, "postgres")}
if bport != "0":
    targets = {"baseline": (bport, "u"), **targets}
with open(f"{work}/customers.csv", "w") as f:
    for c in range(1, 1001):
        f.write(f"{c},{REGIONS[c % 5]}\n")
seed = 88172645463325252
for n in SIZES:
    with open(f"{work}/orders{n}.csv", "w") as f:
        for i in range(1, n + 1):
            seed = (seed * 6364136223846793005 + 1442695040888963407) % 2**64
            f.write(f"{i},{seed % 1000 + 1},{(seed >> 20) % 100000 / 100:.2f}\n")
for port, user in targets.values():
    psql(port, user, "-c", "CREATE TABLE customers (id INTEGER PRIMARY KEY, region TEXT)",
         "-c", f"\\copy customers FROM '{work}/customers.csv' WITH (FORMAT csv)")
    for n in SIZES:
        psql(port, user, "-c", f"CREATE TABLE orders{n} (id INTEGER PRIMARY KEY, "
             "customer_id INTEGER, amount NUMERIC(10,2))",
             "-c", f"\\copy orders{n} FROM '{work}/orders{n}.csv' WITH (FORMAT csv)")
    if user == "postgres":
        psql(port, user, "-c", "VACUUM ANALYZE")

def median_ms(port, user, sql, runs=5):
    out = psql(port, user, "-o", "/dev/null", "-c", "\\timing on", *(["-c", sql] * runs))
    times = [float(t) for t in re.findall(r"Time: ([0-9.]+) ms", out)]
    return statistics.median(times)

names = list(targets)
print(f"{'query':<14} {'rows':>9} " + " ".join(f"{name + ' ms':>15}" for name in names) +
      f" {'ratio':>6}")
for label, sql in QUERIES.items():
    for n in SIZES:
        ms = {name: median_ms(*targets[name], sql.format(n=n)) for name in names}
        print(f"{label:<14} {n:>9} " + " ".join(f"{ms[name]:>15.1f}" for name in names) +
              f" {ms['qorkivdb'] / ms['postgresql']:>6.2f}")
print("ratio = qorkivdb / postgresql (medians of five; lower is faster)")
PY
