# Start-up recovery of the real server: a fresh data directory, a log written by an independent
# encoder (Python's zlib CRC-32), a torn record at the log's tail, and a damaged checkpoint,
# which stops start-up with status 1.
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

# Two statement records, then the first 10 bytes of a third (a crash in the middle of a write).
python3 - "$data/wal/wal_00000001.log" <<'PY'
import struct, sys, zlib
def record(lsn, text):
    body = struct.pack("<IQQI", 0x57414C52, lsn, 1_700_000_000, len(text)) + text
    return body + struct.pack("<I", zlib.crc32(body))
with open(sys.argv[1], "wb") as f:
    f.write(b"QWAL" + struct.pack("<IQ", 1, 0))
    f.write(record(1, b"SELECT 1") + record(2, b"SELECT 2") + record(3, b"SELECT 3")[:10])
PY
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
echo "ok"
