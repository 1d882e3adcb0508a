#!/usr/bin/env bash
# Importing a pg_dump through the console beside restoring it with psql -f into PostgreSQL 15:
# a throw-away PostgreSQL holds ROWS rows (a SERIAL key, an INTEGER, a NUMERIC(12,2), a TEXT and
# a TIMESTAMP); pg_dump writes its plain dump once; the same text is then restored into a fresh
# PostgreSQL database by psql -f and imported into a fresh QorkivDB by POST /api/migrate/execute.
# Prints both times (until the restore's last statement / the import's report, which is sent
# once its changes are on disk) and their ratio.
# Not a test: run it by hand (`bench/migrate.sh [rows]`) after `make release`.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
ROWS=${1:-1000000}
source "$ROOT/bench/lib.sh"

# PostgreSQL: the source database and the dump.
start_postgres
pg() { psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pport" -U postgres "$@"; }
pg -d postgres -c "CREATE DATABASE source" -c "CREATE DATABASE target"
pg -d source <<SQL
CREATE TABLE items (id serial PRIMARY KEY, qty integer NOT NULL, price numeric(12,2),
                    name text, added timestamp without time zone);
INSERT INTO items (qty, price, name, added)
SELECT g % 1000, (g % 100000) / 100.0, 'item ' || g || E' \\\\ it''s',
       timestamp '2024-01-01' + g * interval '1 second'
FROM generate_series(1, $ROWS) g;
SQL
"$PG_BIN/pg_dump" -h 127.0.0.1 -p "$pport" -U postgres source >"$WORK/dump.sql"
echo "dump: $(wc -c <"$WORK/dump.sql") bytes, $ROWS rows"

start=$(now)
pg -d target -f "$WORK/dump.sql" >/dev/null
pg_time=$(elapsed "$start" "$(now)")

# QorkivDB: the console's import route on the same text.
start_qorkivdb
until grep -q '\[STUDIO\] Listening' "$WORK/qorkivdb.out"; do sleep 0.05; done
python3 - "$WORK/dump.sql" >"$WORK/body.json" <<'PY'
import json, sys
print(json.dumps({"source": "postgresql", "content": open(sys.argv[1], encoding="utf-8").read()}))
PY
start=$(now)
report=$(curl -s -H 'X-Admin-Key: bench' -H 'Content-Type: application/json' \
    --data-binary @"$WORK/body.json" "http://127.0.0.1:$sport/api/migrate/execute" 2>/dev/null)
q_time=$(elapsed "$start" "$(now)")
echo "report: ${report:0:200}"
rows=$(PGPASSWORD=bench psql -X -At -h 127.0.0.1 -p "$qport" -U admin -d kivdb \
    -c "SELECT count(*) FROM items")
[[ $rows == "$ROWS" ]] || { echo "imported $rows rows, not $ROWS" >&2; exit 1; }

echo "psql -f into PostgreSQL: ${pg_time} s"
echo "console import into QorkivDB: ${q_time} s ($(ratio "$q_time" "$pg_time")x PostgreSQL)"
