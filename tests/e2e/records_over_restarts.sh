#!/usr/bin/env bash
# Records that live beside the tables come back exactly after kill -9: the shared schema records
# of the default database over checkpoints taken while another database is current, the row
# cap's settings, the rows it evicted, its archive chain and totals, rows brought back by
# FLASHBACK after TRUNCATE, and a sharded table over the automatic checkpoint.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config main "$port" 'admin_password = pw'
sql() { run_psql "$port" admin pw disable -At -v ON_ERROR_STOP=1 "$@"; }
crash_and_restart() {
    kill -KILL "$LAST_PID"
    wait "$LAST_PID" 2>/dev/null || true
    start_server main
}
start_server main

# Shared records of kivdb, then two checkpoints (ROTATE ENCRYPTION KEY forces one) taken while
# another database is current.
sql -c "CREATE TABLE t (id INTEGER, v TEXT)" \
    -c "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'a')" \
    -c "CREATE VIEW tv AS SELECT id FROM t WHERE v = 'a'" \
    -c "CREATE MATERIALIZED VIEW tm AS SELECT count(*) AS n FROM t" \
    -c "CREATE IMMUTABLE TABLE ledger (id INTEGER)" \
    -c "INSERT INTO ledger VALUES (1)" \
    -c "CREATE BITMAP INDEX tb ON t(v)" \
    -c "CREATE DATABASE other" -c "USE other" \
    -c "CREATE TABLE u (id INTEGER)" -c "INSERT INTO u VALUES (7)" \
    -c "CREATE VIEW uv AS SELECT id FROM u" >/dev/null || fail "schema set-up"
sql -c "ROTATE ENCRYPTION KEY" -c "ROTATE ENCRYPTION KEY" >/dev/null || fail "checkpoints"
crash_and_restart
grep -q "replayed statement failed" "$WORK/main.err" && fail "replay failed after the checkpoints"
[[ $(sql -c "SELECT id FROM uv") == 7 ]] || fail "the other database's view"
sql -c "USE kivdb" >/dev/null
[[ $(sql -c "SELECT id FROM tv ORDER BY id" | tr '\n' ' ') == "1 3 " ]] || fail "view tv"
[[ $(sql -c "SELECT n FROM tm") == 3 ]] || fail "materialized view tm"
out=$(sql -c "DELETE FROM ledger" 2>&1) && fail "immutable mark lost: $out"
[[ $(sql -c "SELECT count(*) FROM dba_indexes WHERE index_name = 'tb'") == 1 ]] \
    || fail "bitmap index entries: $(sql -c "SELECT count(*) FROM dba_indexes")"

# The row cap: 150 single-row inserts leave 50 rows; settings and rows survive kill -9, and the
# cap resumes where it stood (50 more inserts cut the table back to 50 again).
inserts() {
    python3 -c "import sys
for i in range(int(sys.argv[1]), int(sys.argv[2])): print(f'INSERT INTO history VALUES ({i});')" "$@"
}
sql -c "CREATE TABLE history (id INTEGER)" -c "SET kivpound_threshold = 100" \
    -c "SET kivpound_enabled = true" >/dev/null || fail "row cap set-up"
inserts 1 151 | sql -q >/dev/null || fail "capped inserts"
expected="50 101 150"
summary() { sql -c "SELECT count(*), min(id), max(id) FROM history" | tr '|' ' '; }
[[ $(summary) == "$expected" ]] || fail "before the crash: $(summary)"
# The archive chain and the totals as SHOW KIVPOUND and VERIFY KIVPOUND CHAIN give them.
cap_state() { sql -c "SHOW KIVPOUND" -c "VERIFY KIVPOUND CHAIN"; }
live_cap=$(cap_state) || fail "row cap state"
[[ $live_cap == *"total_flushed|100"*"chain_length|2"*"VERIFIED|2|100|0x"* ]] \
    || fail "row cap state before the crash: $live_cap"
crash_and_restart
[[ $(summary) == "$expected" ]] || fail "after kill -9: $(summary)"
[[ $(cap_state) == "$live_cap" ]] || fail "row cap state after kill -9:
live:     $live_cap
replayed: $(cap_state)"
[[ $(sql -c "SHOW KIVPOUND" | tr '\n' ' ') == *"kivpound_enabled|true"*"kivpound_threshold|100"* ]] \
    || fail "settings after kill -9: $(sql -c "SHOW KIVPOUND")"
inserts 151 201 | sql -q >/dev/null || fail "inserts after the restart"
[[ $(summary) == "50 151 200" ]] || fail "cap after the restart: $(summary)"
# Over a checkpoint as well.
live_cap=$(cap_state)
sql -c "ROTATE ENCRYPTION KEY" >/dev/null || fail "checkpoint"
crash_and_restart
[[ $(summary) == "50 151 200" ]] || fail "after a checkpoint and kill -9: $(summary)"
[[ $(cap_state) == "$live_cap" ]] || fail "row cap state after a checkpoint and kill -9:
live:     $live_cap
replayed: $(cap_state)"
inserts 201 251 | sql -q >/dev/null || fail "inserts after the checkpoint"
[[ $(summary) == "50 201 250" ]] || fail "cap after the checkpoint: $(summary)"

# FLASHBACK after TRUNCATE brings the truncated rows back, also after kill -9 in between, and
# the revived rows stay after another.
sql -c "CREATE TABLE f (id INTEGER PRIMARY KEY, v TEXT)" \
    -c "INSERT INTO f VALUES (1, 'x'), (2, 'y')" -c "TRUNCATE f" >/dev/null || fail "truncate"
crash_and_restart
[[ $(sql -c "SELECT count(*) FROM f") == 0 ]] || fail "truncated rows visible"
[[ $(sql -c "FLASHBACK TABLE f TO TIMESTAMP SYSTIMESTAMP") == "FLASHBACK — 2 rows restored in 'f'" ]] \
    || fail "flashback after the restart"
crash_and_restart
[[ $(sql -c "SELECT id, v FROM f ORDER BY id" | tr '\n' ' ') == "1|x 2|y " ]] \
    || fail "revived rows after kill -9: $(sql -c "SELECT * FROM f")"
grep -q "replayed statement failed" "$WORK/main.err" && fail "a replayed statement failed"

# A sharded table whose records an automatic checkpoint (every 5 records) took over keeps its
# shard key and count, and stays one table.
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
port=$(free_port)
write_config auto "$port" 'admin_password = pw' '[performance]' 'checkpoint_interval = 5' \
    'checkpoint_wal_bytes = 0'
start_server auto
sql -c "CREATE SHARDED TABLE orders (id INTEGER, region TEXT) SHARDS 8" >/dev/null \
    || fail "sharded table"
for i in 1 2 3 4 5 6 7; do sql -c "INSERT INTO orders VALUES ($i, 'eu')" >/dev/null; done
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server auto
[[ $(sql -c "SELECT * FROM v\$shard") == "orders|id|8" ]] \
    || fail "V\$SHARD after the automatic checkpoint: $(sql -c "SELECT * FROM v\$shard")"
out=$(sql -c "CREATE SHARDED TABLE orders (id INTEGER, region TEXT) SHARDS 8" 2>&1) \
    && fail "sharded table made twice: $out"
[[ $(sql -c "SELECT count(*) FROM orders") == 7 ]] || fail "rows of the sharded table"
grep -q "replayed statement failed" "$WORK/auto.err" && fail "a replayed statement failed"
echo "ok"
