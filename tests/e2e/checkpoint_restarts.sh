#!/usr/bin/env bash
# A server killed and restarted often still checkpoints: the records replayed at start-up count
# toward the next automatic checkpoint, so replay never covers more than one checkpoint interval.
# Five rounds of 20,000 records against an interval of 30,000, each ended by kill -9 (no
# shutdown checkpoint).
source "$(dirname "$0")/lib.sh"

PORT=$(free_port)
write_config cp "$PORT" "admin_password = \"pw\"" "[performance]" "checkpoint_interval = 30000"
export PGPASSWORD=pw
sql() { psql "host=127.0.0.1 port=$PORT user=admin sslmode=disable" -X -q -t -A -v ON_ERROR_STOP=1 "$@"; }

start_server cp
grep -q "Checkpoint after [0-9]* WAL bytes or 30000 WAL records, whichever comes first" \
    "$WORK/cp.out" || fail "the start-up line does not name the record interval"
sql -c "CREATE TABLE t (id INT, v INT)"

WAL=$WORK/cp-data/wal
one_segment() { [[ $(ls "$WAL" | wc -l) -eq 1 ]]; }
total=0
for round in 1 2 3 4 5; do
    python3 - "$round" >"$WORK/round.sql" <<'EOF'
import sys
r = int(sys.argv[1])
print("BEGIN;")
for i in range(20000):
    print(f"INSERT INTO t VALUES ({r * 100000 + i}, {i});")
print("COMMIT;")
EOF
    sql -f "$WORK/round.sql" >/dev/null
    total=$((total + 20000))
    # A checkpoint started by the round is written in the background: it is done once the
    # segments it covers are gone.
    retry_until "checkpoint of round $round" one_segment
    kill -KILL "$LAST_PID"
    wait "$LAST_PID" 2>/dev/null || true
    start_server cp
    replayed=$(grep -o '[0-9]* WAL records replayed' "$WORK/cp.out" | grep -o '^[0-9]*' || echo 0)
    ((replayed <= 30000)) || fail "start $((round + 1)) replayed $replayed records"
    [[ $(sql -c "SELECT count(*) FROM t") == "$total" ]] || fail "rows lost after round $round"
done
echo "OK"
