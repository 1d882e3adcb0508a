#!/usr/bin/env bash
# Procedural blocks on QorkivDB (Release build) and a throw-away PostgreSQL 15 side by side: a
# FOR loop of a million iterations adding to a variable, and a WHILE loop of 100,000 iterations.
# Prints each time (best of three, client round trip included) and the ratio QorkivDB/PostgreSQL.
# Not a test: run it by hand (`bench/plsql_bench.sh`) after `make release`.
source "$(dirname "$0")/beside_postgres.sh"
start_postgres

python3 - "$port" "$PG_PORT" <<'PY'
import subprocess, sys, time

qport, pport = sys.argv[1], sys.argv[2]
BLOCKS = {
    "for_1m": "DO $$ DECLARE x bigint := 0; BEGIN FOR i IN 1..1000000 LOOP x := x + i; "
              "END LOOP; END $$",
    "while_100k": "DO $$ DECLARE i bigint := 0; x bigint := 0; BEGIN WHILE i < 100000 LOOP "
                  "i := i + 1; x := x + i; END LOOP; END $$",
}

def psql(port, user, sql):
    env = {"PGPASSWORD": "bench", "PATH": "/usr/bin:/bin"}
    subprocess.run(["psql", "-X", "-w", "-q", "-o", "/dev/null", "-v", "ON_ERROR_STOP=1",
                    f"host=127.0.0.1 port={port} user={user} dbname=kivdb sslmode=disable",
                    "-c", sql], check=True, env=env)

def best(port, user, sql):
    times = []
    for _ in range(3):
        start = time.perf_counter()
        psql(port, user, sql)
        times.append(time.perf_counter() - start)
    return min(times)

targets = {"qorkivdb": (qport, "u"), "postgresql": (pport, "postgres")}
print(f"{'block':<12} {'qorkivdb s':>11} {'postgres s':>11} {'ratio':>6}")
for name, sql in BLOCKS.items():
    q = best(*targets["qorkivdb"], sql)
    p = best(*targets["postgresql"], sql)
    print(f"{name:<12} {q:>11.3f} {p:>11.3f} {q / p:>6.2f}")
PY
