#!/usr/bin/env bash
# Multi-row INSERT into a table with CHECK constraints, and an ON CONFLICT DO UPDATE upsert
# reading EXCLUDED, each one statement of 10,000 rows, on QorkivDB (Release build) and a
# throw-away PostgreSQL 15 side by side. Prints each time (best of REPEAT, five by default) and the ratio.
# Not a test: run it by hand (`bench/insert_checks_bench.sh`) after `make release`.
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/tests/e2e/lib.sh" "${SERVER_BIN:-$ROOT/build/release/server/qorkivdb-server}"
[[ -x $SERVER_BIN ]] || { echo "no $SERVER_BIN: run 'make release' first" >&2; exit 1; }
ROWS=${ROWS:-10000}  # one statement must stay within the log record limit (1 MB)
REPEAT=${REPEAT:-5}

port=$(free_port)
write_config bench "$port" 'admin_password = bench' 'require_auth = off'
start_server bench
start_postgres

python3 - "$port" "$PG_PORT" "$WORK" "$ROWS" "$REPEAT" <<'PY'
import subprocess, sys, time

qport, pport, work, rows, repeat = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])

def psql(port, user, *args):
    env = {"PGPASSWORD": "bench", "PATH": "/usr/bin:/bin"}
    subprocess.run(["psql", "-X", "-w", "-q", "-o", "/dev/null", "-v", "ON_ERROR_STOP=1",
                    f"host=127.0.0.1 port={port} user={user} dbname=kivdb sslmode=disable", *args],
                   check=True, env=env)

def write(name, sql):
    path = f"{work}/{name}.sql"
    with open(path, "w") as f:
        f.write(sql)
    return path

tuples = ", ".join(f"({i}, {i % 997}, {i * 3}, 'n{i}')" for i in range(1, rows + 1))
insert = write("insert", f"INSERT INTO c VALUES {tuples};\n")
upsert = write("upsert", f"INSERT INTO u VALUES {tuples} ON CONFLICT (id) DO UPDATE SET "
               "v = EXCLUDED.v + u.v, w = EXCLUDED.w, note = EXCLUDED.note || 'x';\n")
TABLE = "(id INTEGER PRIMARY KEY, v INTEGER CHECK (v >= 0), w INTEGER CHECK (w < 100000000), note TEXT)"

CASES = {
    "insert_with_check": ("DROP TABLE IF EXISTS c; CREATE TABLE c " + TABLE, insert),
    "on_conflict_upsert": ("DROP TABLE IF EXISTS u; CREATE TABLE u " + TABLE + "; "
                           "INSERT INTO u SELECT * FROM c", upsert),
}

targets = {"qorkivdb": (qport, "u"), "postgresql": (pport, "postgres")}

def best(port, user, setup, path):
    times = []
    for _ in range(repeat):
        psql(port, user, "-c", setup)
        start = time.perf_counter()
        psql(port, user, "-f", path)
        times.append(time.perf_counter() - start)
    return min(times)

print(f"{'case':<20} {'rows':>6} {'qorkivdb s':>11} {'postgres s':>11} {'ratio':>6}")
for name, (setup, path) in CASES.items():
    q = best(*targets["qorkivdb"], setup, path)
    p = best(*targets["postgresql"], setup, path)
    print(f"{name:<20} {rows:>6} {q:>11.3f} {p:>11.3f} {q / p:>6.2f}")
PY
