#!/usr/bin/env bash
# Window functions on QorkivDB (Release build) and a throw-away PostgreSQL 15 side by side:
# ROW_NUMBER, RANK and a running SUM with PARTITION BY, and a 10-row moving average, over 10,000
# and 100,000 rows. Prints each time (best of three), the ratio QorkivDB/PostgreSQL and the
# 100k/10k growth, which stays near 10x when partitions are sorted once and frames slide.
# Not a test: run it by hand (`bench/window_bench.sh`) after `make release`.
source "$(dirname "$0")/beside_postgres.sh"
start_postgres

python3 - "$port" "$PG_PORT" "$WORK" <<'PY'
import subprocess, sys, time

qport, pport, work = sys.argv[1], sys.argv[2], sys.argv[3]
QUERIES = {
    "row_number": "SELECT id, ROW_NUMBER() OVER (PARTITION BY g ORDER BY v) FROM w{n}",
    "rank": "SELECT id, RANK() OVER (PARTITION BY g ORDER BY v DESC) FROM w{n}",
    "running_sum": "SELECT id, SUM(v) OVER (PARTITION BY g ORDER BY id) FROM w{n}",
    "moving_avg": "SELECT id, AVG(v) OVER (ORDER BY id ROWS BETWEEN 9 PRECEDING AND CURRENT ROW) FROM w{n}",
}

def psql(port, user, *args):
    env = {"PGPASSWORD": "bench", "PATH": "/usr/bin:/bin"}
    subprocess.run(["psql", "-X", "-w", "-q", "-o", "/dev/null", "-v", "ON_ERROR_STOP=1",
                    f"host=127.0.0.1 port={port} user={user} dbname=kivdb sslmode=disable", *args],
                   check=True, env=env)

targets = {"qorkivdb": (qport, "u"), "postgresql": (pport, "postgres")}
for n in (10_000, 100_000):
    path = f"{work}/w{n}.csv"
    with open(path, "w") as f:
        for i in range(1, n + 1):
            f.write(f"{i},{i % 100},{(i * 7919) % 1000}\n")
    for port, user in targets.values():
        psql(port, user, "-c", f"CREATE TABLE w{n} (id INTEGER, g INTEGER, v INTEGER)")
        psql(port, user, "-c", f"\\copy w{n} FROM '{path}' WITH (FORMAT csv)")

def best(port, user, sql):
    times = []
    for _ in range(3):
        start = time.perf_counter()
        psql(port, user, "-c", sql)
        times.append(time.perf_counter() - start)
    return min(times)

print(f"{'query':<12} {'rows':>7} {'qorkivdb s':>11} {'postgres s':>11} {'ratio':>6}")
results = {}
for name, sql in QUERIES.items():
    for n in (10_000, 100_000):
        q = best(*targets["qorkivdb"], sql.format(n=n))
        p = best(*targets["postgresql"], sql.format(n=n))
        results[(name, n)] = (q, p)
        print(f"{name:<12} {n:>7} {q:>11.3f} {p:>11.3f} {q / p:>6.2f}")
print()
print(f"{'query':<12} {'qorkivdb 100k/10k':>18} {'postgres 100k/10k':>18}")
for name in QUERIES:
    q10, p10 = results[(name, 10_000)]
    q100, p100 = results[(name, 100_000)]
    print(f"{name:<12} {q100 / q10:>17.1f}x {p100 / p10:>17.1f}x")
PY
