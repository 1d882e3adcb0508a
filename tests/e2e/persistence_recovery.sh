# Start-up recovery of the real server: a fresh data directory, a log written by an independent
# encoder (Python's zlib CRC-32), a torn record at the log's tail, a damaged checkpoint, which
# stops start-up with status 1, and a log of the earlier version, replayed as it was written.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config main "$port" 'admin_password = pw'
data="$WORK/main-data"

start_server main
grep -q "^\[PERSIST\] No checkpoint found, starting fresh$" "$WORK/main.out" || fail "fresh report"
grep -q "^\[PERSIST\] Checkpoint interval: 10000 WAL records$" "$WORK/main.out" || fail "interval"
grep -q "\[WAL\] Background flush thread started" "$WORK/main.err" || fail "flusher line"
[[ $(stat -c %a "$data/wal") == 700 ]] || fail "log directory mode"
kill -TERM "$LAST_PID"
wait "$LAST_PID" || fail "exit status after SIGTERM"

# write_segment FILE TORN TEXT...: a log segment of the earlier version (1, or SEGMENT_VERSION)
# holding a statement record per TEXT, the last one cut to its first TORN bytes when TORN is not 0.
write_segment() {
    python3 - "$@" <<'PY'
import os, struct, sys, zlib
path, torn, texts = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
version = int(os.environ.get("SEGMENT_VERSION", "1"))
def record(lsn, text):
    body = struct.pack("<IQQI", 0x57414C52, lsn, 1_700_000_000, len(text)) + text
    return body + struct.pack("<I", zlib.crc32(body))
records = [record(lsn, text.encode()) for lsn, text in enumerate(texts, 1)]
if torn:
    records[-1] = records[-1][:torn]
with open(path, "wb") as f:
    f.write(b"QWAL" + struct.pack("<IQ", version, 0) + b"".join(records))
PY
}

# Two statement records, then the first 10 bytes of a third (a crash in the middle of a write).
SEGMENT_VERSION=3 write_segment "$data/wal/wal_00000001.log" 10 "SELECT 1" "SELECT 2" "SELECT 3"
start_server main
grep -q "^\[PERSIST\] No checkpoint found, 2 WAL records replayed$" "$WORK/main.out" \
    || fail "replay report"
grep -q "\[WAL\] Cutting torn record at the end of .*wal_00000001.log" "$WORK/main.err" \
    || fail "torn tail line"
size=$(stat -c %s "$data/wal/wal_00000001.log")
[[ $size == $((16 + 36 + 36)) ]] || fail "segment not cut back to its last record ($size bytes)"
kill -TERM "$LAST_PID"
wait "$LAST_PID" || fail "exit status after SIGTERM"

# A damaged checkpoint: the server reports it and stops rather than serve an empty database.
printf 'QCHKP this is not a checkpoint image' >"$data/kivdb.checkpoint"
status=0
"$SERVER_BIN" --config "$WORK/main.conf" >"$WORK/bad.out" 2>"$WORK/bad.err" || status=$?
[[ $status == 1 ]] || fail "exit status $status with a damaged checkpoint"
grep -q "^\[PERSIST\] ERROR: Persistence load: Checkpoint CRC mismatch: stored=[0-9a-f]\{8\} computed=[0-9a-f]\{8\}$" \
    "$WORK/bad.err" || fail "damaged checkpoint line"

# A log written before clock calls were pinned as typed literals: its untyped pinned instant
# beside an interval replays as the instant it was, while a statement sent now reads such a
# literal as interval input, and new records go to a segment of the current version.
old_port=$(free_port)
write_config old "$old_port" 'admin_password = pw' 'require_auth = off'
mkdir -p "$WORK/old-data/wal"
chmod 700 "$WORK/old-data" "$WORK/old-data/wal"
write_segment "$WORK/old-data/wal/wal_00000001.log" 0 \
    "CREATE TABLE ev (id INTEGER, at TIMESTAMPTZ)" \
    "INSERT INTO ev VALUES (1, '2026-12-17 04:10:00.123+00' + INTERVAL '1 day')"
start_server old
oq() { run_psql "$old_port" u pw disable -qAt -v VERBOSITY=verbose -c "$1" 2>&1; }
[[ $(oq "SELECT at FROM ev") == "2026-12-18 04:10:00.123+00" ]] || fail "the earlier record replayed as $(oq "SELECT at FROM ev")"
[[ $(oq "INSERT INTO ev VALUES (2, '2026-12-17 04:10:00+00' + INTERVAL '1 day')") == *"22007"* ]] ||
    fail "a date literal beside an interval was read as a date"
oq "INSERT INTO ev VALUES (3, now() + INTERVAL '1 day')" >/dev/null
before=$(oq "SELECT id, at FROM ev ORDER BY id")
kill -KILL "$LAST_PID"
start_server old
[[ $(oq "SELECT id, at FROM ev ORDER BY id") == "$before" ]] || fail "after kill -9: $(oq "SELECT id, at FROM ev ORDER BY id")"
# The first start checkpointed the earlier records; the log went on past their segment.
[[ -f "$WORK/old-data/kivdb.checkpoint" && ! -e "$WORK/old-data/wal/wal_00000001.log" ]] ||
    fail "the upgrade's checkpoint"
segment=$(ls "$WORK/old-data/wal"/wal_*.log | tail -n 1)
grep -aq "VALUES (3, TIMESTAMPTZ '" "$segment" || fail "the new record's segment"
[[ $(head -c 8 "$segment" | od -An -tx1 | tr -d ' \n') == 5157414c03000000 ]] ||
    fail "the new segment's header"
kill -TERM "$LAST_PID"
wait "$LAST_PID" || fail "exit status after SIGTERM"

# The earlier version's records of current_date ± n (in VALUES, ARRAY[...], SET and WHERE) and of
# current_time + INTERVAL replay as the values they were live: nothing fails, nothing shifts.
dated_port=$(free_port)
write_config dated "$dated_port" 'admin_password = pw' 'require_auth = off'
mkdir -p "$WORK/dated-data/wal"
chmod 700 "$WORK/dated-data" "$WORK/dated-data/wal"
write_segment "$WORK/dated-data/wal/wal_00000001.log" 0 \
    "CREATE TABLE inv (id SERIAL PRIMARY KEY, due DATE, note TEXT)" \
    "INSERT INTO inv (due, note) VALUES ('2026-12-17' + 7, 'a')" \
    "INSERT INTO inv (due, note) VALUES ('2026-12-17', 'b')" \
    "INSERT INTO inv (due, note) VALUES ('2026-12-17' - 3, 'c')" \
    "UPDATE inv SET note = 'b-paid' WHERE id = 2" \
    "DELETE FROM inv WHERE id = 3" \
    "CREATE TABLE spans (id INTEGER, days DATE[], at TIMETZ)" \
    "INSERT INTO spans VALUES (1, ARRAY['2026-12-17' + 1, '2026-12-17' - 1], '04:10:00.123+00' + INTERVAL '1 hour')" \
    "UPDATE inv SET due = '2026-12-17' + 30 WHERE due < '2026-12-17' + 8 AND note = 'a'" \
    "INSERT INTO inv (due, note) VALUES ('2026-12-17' + 1, 'd')" \
    "DELETE FROM inv WHERE due = '2026-12-17' + 1"
start_server dated
dq() { run_psql "$dated_port" u pw disable -qAt -c "$1" 2>&1; }
[[ $(dq "SELECT id, due, note FROM inv ORDER BY id") == "1|2027-01-16|a
2|2026-12-17|b-paid" ]] || fail "the earlier current_date records replayed as: $(dq "SELECT * FROM inv ORDER BY id")"
[[ $(dq "SELECT days, at FROM spans") == "{2026-12-18,2026-12-16}|05:10:00.123+00" ]] ||
    fail "the earlier ARRAY and current_time records replayed as: $(dq "SELECT * FROM spans")"
grep -q "failed at replay\|replayed statement failed" "$WORK/dated.err" && fail "a dated record failed"
kill -TERM "$LAST_PID"
wait "$LAST_PID" || fail "exit status after SIGTERM"

# A record that fails at replay (appended by hand, with a good checksum) stops the start, naming
# its segment, LSN and statement, and changes no file; with the override the server starts past
# it, lists it and counts it, and keeps everything else.
bad_port=$(free_port)
write_config bad "$bad_port" 'admin_password = pw' 'require_auth = off'
start_server bad
bq() { run_psql "$bad_port" u pw disable -qAt -c "$1" 2>&1; }
bq "CREATE TABLE kept (id SERIAL PRIMARY KEY, v TEXT)" >/dev/null
bq "INSERT INTO kept (v) VALUES ('one'), ('two')" >/dev/null
kill -TERM "$LAST_PID"
wait "$LAST_PID" || fail "exit status after SIGTERM"
last=$(ls "$WORK/bad-data/wal/"wal_*.log | sort | tail -1)
python3 - "$last" <<'PY'
import struct, sys, zlib
path = sys.argv[1]
data = open(path, "rb").read()
at, lsn = 16, 0
while at + 24 <= len(data):
    kind, lsn, _, length = struct.unpack_from("<IQQI", data, at)
    at += 28 + length
body = b"INSERT INTO no_such_table VALUES (1)"
record = struct.pack("<IQQI", 0x57414C52, lsn + 1, 1_700_000_000, len(body)) + body
with open(path, "ab") as f:
    f.write(record + struct.pack("<I", zlib.crc32(record)))
print(lsn + 1)
PY
sums=$(cd "$WORK/bad-data" && find . -type f ! -name '*.pid' -exec md5sum {} + | sort)
status=0
"$SERVER_BIN" --config "$WORK/bad.conf" >"$WORK/badstart.out" 2>"$WORK/badstart.err" || status=$?
[[ $status == 1 ]] || fail "exit status $status with a record that fails at replay"
grep -q "log record in $(basename "$last") at LSN [0-9]* failed at replay: .*no_such_table.* — INSERT INTO no_such_table VALUES (1); nothing was changed" \
    "$WORK/badstart.err" || fail "the failing record was not named"
[[ $(cd "$WORK/bad-data" && find . -type f ! -name '*.pid' -exec md5sum {} + | sort) == "$sums" ]] ||
    fail "a refused start changed the data directory"
printf '[recovery]\naccept_log_damage = true\n' >>"$WORK/bad.conf"
start_server bad
grep -q "1 log records failed at replay and were skipped" "$WORK/bad.err" || fail "no count of skipped records"
grep -q "INSERT INTO no_such_table VALUES (1)" "$WORK/bad-data/replay_skipped.log" ||
    fail "the skipped record is not listed"
[[ $(bq "SELECT id, v FROM kept ORDER BY id") == "1|one
2|two" ]] || fail "rows lost past a skipped record: $(bq "SELECT * FROM kept")"
echo "ok"
