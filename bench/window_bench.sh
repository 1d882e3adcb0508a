#!/usr/bin/env bash
# Window functions on QorkivDB (Release build) and a throw-away PostgreSQL 15 side by side:
# ROW_NUMBER, RANK and a running SUM with PARTITION BY, and a 10-row moving average, over 10,000
# and 100,000 rows (WINDOW_ROWS="100000 1000000" for other table sizes). Prints each time (median
# of three, the servers taking turns), the ratio QorkivDB/PostgreSQL and the growth from the
# smallest table to the largest, which stays near their size ratio when partitions are sorted
# once and frames slide.
# With BASELINE_BIN set to an earlier build, that build takes its turns beside the two and its
# time and ratio are printed too (a before/after comparison in one run).
# Not a test: run it by hand (`bench/window_bench.sh`) after `make release`.
source "$(dirname "$0")/beside_postgres.sh"
start_postgres

python3 - "$port" "$PG_PORT" "$WORK" "${WINDOW_ROWS:-10000 100000}" "$base_port" <<'PY'
import statistics, subprocess, sys, time

qport, pport, work = sys.argv[1], sys.argv[2], sys.argv[3]
SIZES = [int(n) for n in sys.argv[4].split()]
bport = sys.argv[5]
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
if bport != "0":
    targets["baseline"] = (bport, "u")
for n in SIZES:
    path = f"{work}/w{n}.csv"
    with open(path, "w") as f:
        for i in range(1, n + 1):
            f.write(f"{i},{i % 100},{(i * 7919) % 1000}\n")
    for port, user in targets.values():
        psql(port, user, "-c", f"CREATE TABLE w{n} (id INTEGER, g INTEGER, v INTEGER)")
        psql(port, user, "-c", f"\\copy w{n} FROM '{path}' WITH (FORMAT csv)")

def timed(port, user, sql):
    start = time.perf_counter()
    psql(port, user, "-c", sql)
    return time.perf_counter() - start

def medians(name, n):
    """Three runs of each server, taken in turn so that all see the same load; the medians."""
    runs = {target: [] for target in targets}
    for _ in range(3):
        for target, (port, user) in targets.items():
            runs[target].append(timed(port, user, QUERIES[name].format(n=n)))
    return {target: statistics.median(times) for target, times in runs.items()}

baseline_heading = f" {'baseline s':>11} {'b ratio':>7}" if bport != "0" else ""
print(f"{'query':<12} {'rows':>8} {'qorkivdb s':>11} {'postgres s':>11} {'ratio':>6}"
      + baseline_heading)
results = {}
for name in QUERIES:
    for n in SIZES:
        m = medians(name, n)
        q, p = m["qorkivdb"], m["postgresql"]
        results[(name, n)] = (q, p)
        baseline = f" {m['baseline']:>11.3f} {m['baseline'] / p:>7.2f}" if "baseline" in m else ""
        print(f"{name:<12} {n:>8} {q:>11.3f} {p:>11.3f} {q / p:>6.2f}" + baseline)
print()
growth = f"{SIZES[-1]}/{SIZES[0]}"
print(f"{'query':<12} {'qorkivdb ' + growth:>24} {'postgres ' + growth:>24}")
for name in QUERIES:
    q_small, p_small = results[(name, SIZES[0])]
    q_large, p_large = results[(name, SIZES[-1])]
    print(f"{name:<12} {q_large / q_small:>23.1f}x {p_large / p_small:>23.1f}x")
PY
