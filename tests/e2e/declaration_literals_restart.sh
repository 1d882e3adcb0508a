# The CHECKs a session under DateStyle DMY at Asia/Tokyo declares come back with their meaning
# on every concurrency engine after a checkpoint (which writes the schema back into the log as
# statement texts) and then kill -9 or SIGTERM: the server starts, the rows are as they were and
# both CHECKs still refuse what they refused. A directory of the last release (commit e0c7ce57:
# log segment version 2, each record of a session outside UTC led by its zone's mark) holding a
# CHECK made at Asia/Tokyo starts three times in a row, its first start checkpointing it.
source "$(dirname "$0")/lib.sh"

sql() { run_psql "$port" admin pw disable -q -t -A "$@"; }
state() { sql -c "SELECT k, d, ts FROM dc ORDER BY k"; }

# refuses_both: each CHECK refuses its row, in a session of the server's default settings and in
# one at DMY and Asia/Tokyo, and the rows it allows are taken and removed again.
refuses_both() {
    local settings out
    for settings in "" "SET DateStyle = 'ISO, DMY'; SET TimeZone = 'Asia/Tokyo';"; do
        out=$(sql -c "$settings INSERT INTO dc VALUES (90, '2026-03-20', '2026-03-05 00:00+00')" 2>&1) &&
            fail "$1: the date CHECK took 2026-03-20"
        [[ $out == *dc_d_check* ]] || fail "$1: date CHECK answered $out"
        out=$(sql -c "$settings INSERT INTO dc VALUES (91, '2026-03-05', '2026-03-04 00:59+00')" 2>&1) &&
            fail "$1: the timestamptz CHECK took 00:59 UTC"
        [[ $out == *dc_ts_check* ]] || fail "$1: timestamptz CHECK answered $out"
        sql -v ON_ERROR_STOP=1 -c "$settings INSERT INTO dc VALUES (92, '2026-03-19', '2026-03-04 01:00+00')" \
            -c "DELETE FROM dc WHERE k = 92" >/dev/null || fail "$1: an allowed row refused"
    done
}

rows=$'1|2026-03-04|2026-03-04 01:00:00+00\n2|2026-03-10|2026-03-05 00:00:00+00\n3|2026-03-15|2026-03-10 15:00:00+00\n4|2026-03-19|2026-03-19 23:00:00+00'

for engine in standard zepharine t1000; do
    for signal in KILL TERM; do
        mode=$engine-$signal
        port=$(free_port)
        write_config "$mode" "$port" 'admin_password = pw' 'require_auth = off' '[performance]' \
            "concurrency_engine = $engine" 'checkpoint_interval = 3' 'checkpoint_wal_bytes = 0'
        start_server "$mode"
        sql -v ON_ERROR_STOP=1 -c "SET DateStyle = 'ISO, DMY'" -c "SET TimeZone = 'Asia/Tokyo'" \
            -c "CREATE TABLE dc (k int, d date CHECK (d < '20/03/2026'),
                  ts timestamptz CHECK (ts >= '2026-03-04 10:00'))" \
            -c "INSERT INTO dc VALUES (1, '04/03/2026', '2026-03-04 10:00')" \
            -c "INSERT INTO dc VALUES (2, '10/03/2026', '2026-03-05 09:00')" \
            -c "INSERT INTO dc VALUES (3, '15/03/2026', '2026-03-11 00:00')" \
            -c "INSERT INTO dc VALUES (4, '19/03/2026', '2026-03-20 08:00')" >/dev/null ||
            fail "$mode: declaring session"
        [[ $(state) == "$rows" ]] || fail "$mode: rows: $(state)"
        # The checkpoint has written the schema back into the log.
        retry_until "$mode: no checkpoint" grep -qa "ADD CONSTRAINT dc_ts_check" "$WORK/$mode-data"/wal/*.log
        kill "-$signal" "$LAST_PID"
        wait "$LAST_PID" 2>/dev/null || true
        start_server "$mode"
        [[ $(state) == "$rows" ]] || fail "$mode: rows after $signal: $(state)"
        refuses_both "$mode after $signal"
        kill -TERM "$LAST_PID"
        wait "$LAST_PID" || fail "$mode: exit status"
    done
done

# The last release's directory: its log, as that release wrote it, of a session at Asia/Tokyo.
port=$(free_port)
write_config last "$port" 'admin_password = pw' 'require_auth = off'
mkdir -p "$WORK/last-data/wal"
python3 - "$WORK/last-data/wal/wal_00000001.log" <<'EOF'
import struct, sys, zlib
mark = "/*time zone Asia/Tokyo*/ "
texts = [
    mark + "CREATE TABLE dc (k int, d date CHECK (d < '2026-03-20'), "
           "ts timestamptz CHECK (ts >= '2026-03-04 10:00'))",
    mark + "INSERT INTO dc VALUES (1, '2026-03-04', '2026-03-04 10:00')",
    mark + "INSERT INTO dc VALUES (2, '2026-03-10', '2026-03-05 09:00')",
    mark + "INSERT INTO dc VALUES (3, '2026-03-15', '2026-03-11 00:00')",
    mark + "INSERT INTO dc VALUES (4, '2026-03-19', '2026-03-20 08:00')",
]
out = b"QWAL" + struct.pack("<IQ", 2, 0)
for lsn, text in enumerate(texts, 1):
    body = text.encode()
    record = struct.pack("<IQQI", 0x57414C52, lsn, 1773000000, len(body)) + body
    out += record + struct.pack("<I", zlib.crc32(record) & 0xFFFFFFFF)
open(sys.argv[1], "wb").write(out)
EOF
chmod -R go-rwx "$WORK/last-data"
for stop in TERM KILL TERM; do
    start_server last
    [[ $(state) == "$rows" ]] || fail "last release, start before $stop: rows: $(state)"
    refuses_both "last release, start before $stop"
    kill "-$stop" "$LAST_PID"
    wait "$LAST_PID" 2>/dev/null || true
done
grep -q "checkpointed for this release" "$WORK/last.out" && fail "the last start checkpointed for this release again"
start_server last
[[ $(state) == "$rows" ]] || fail "last release, fourth start: rows: $(state)"
echo "ok"
