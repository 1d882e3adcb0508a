# The operator's override of a record that fails at replay leaves out the record's whole
# transaction, and lists, never drops in silence, every later record that no longer finds its
# rows. A log made by the real server is changed by hand (with good checksums) so that the middle
# record of a committed transaction fails: without the override the start is refused and nothing
# changes; with it the transaction's other records are undone too, the row-effects record and the
# text UPDATE that changed the row it made are listed, and what follows still applies.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config ovr "$port" 'admin_password = pw' 'require_auth = off'
start_server ovr
q() { run_psql "$port" u pw disable -qAt -v ON_ERROR_STOP=1 -c "$1" 2>&1; }
run_psql "$port" u pw disable -qAt -v ON_ERROR_STOP=1 >/dev/null <<'SQL' || fail "the writes"
CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT);
CREATE TABLE u (k INTEGER);
BEGIN;
INSERT INTO t VALUES (2, 'a');
INSERT INTO u VALUES (555);
INSERT INTO u VALUES (5);
COMMIT;
UPDATE t SET v = v || random()::text WHERE k = 2;
UPDATE t SET v = v || 'd' WHERE k = 2;
INSERT INTO u VALUES (6);
SQL
[[ $(q "SELECT count(*) FROM t") == 1 ]] || fail "the row was not made"
# A crash keeps every record in the log (a clean stop would fold them into a checkpoint).
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true

segment=$(ls "$WORK/ovr-data/wal/"wal_*.log | sort | tail -1)
python3 - "$segment" <<'PY' || fail "rewriting the log"
import struct, sys, zlib
path = sys.argv[1]
data = open(path, "rb").read()
out, at, changed = bytearray(data[:16]), 16, 0
while at + 28 <= len(data):
    kind, lsn, stamp, length = struct.unpack_from("<IQQI", data, at)
    assert kind == 0x57414C52, hex(kind)
    text = data[at + 24:at + 24 + length]
    if text.endswith(b"INSERT INTO u VALUES (555)"):
        text = text.replace(b"INTO u", b"INTO no_such")
        changed += 1
    record = struct.pack("<IQQI", kind, lsn, stamp, len(text)) + text
    out += record + struct.pack("<I", zlib.crc32(record))
    at += 28 + length
assert changed == 1 and at == len(data)
open(path, "wb").write(bytes(out))
PY

sums=$(cd "$WORK/ovr-data" && find . -type f ! -name '*.pid' -exec md5sum {} + | sort)
status=0
"$SERVER_BIN" --config "$WORK/ovr.conf" >"$WORK/refused.out" 2>"$WORK/refused.err" || status=$?
[[ $status == 1 ]] || fail "exit status $status with a record that fails at replay"
grep -q "failed at replay: .*no_such.* — INSERT INTO no_such VALUES (555); nothing was changed" \
    "$WORK/refused.err" || fail "the failing record was not named"
[[ $(cd "$WORK/ovr-data" && find . -type f ! -name '*.pid' -exec md5sum {} + | sort) == "$sums" ]] ||
    fail "a refused start changed the data directory"

printf '[recovery]\naccept_log_damage = true\n' >>"$WORK/ovr.conf"
start_server ovr
grep -q "4 log records failed at replay and were skipped" "$WORK/ovr.err" ||
    fail "the records left out were not counted"
grep -q "1 later log records changed no row after a skipped record" "$WORK/ovr.err" ||
    fail "the UPDATE that found no row was not counted"
[[ $(q "SELECT count(*) FROM t") == 0 ]] || fail "the transaction's row of t stayed: $(q 'SELECT * FROM t')"
[[ $(q "SELECT k FROM u ORDER BY k") == 6 ]] || fail "u holds $(q 'SELECT k FROM u ORDER BY k')"
listed=$(cat "$WORK/ovr-data/replay_skipped.log")
# Each record in log order, with why it was left out.
python3 - "$WORK/ovr-data/replay_skipped.log" <<'PY' || fail "the listing: $listed"
import sys
text = open(sys.argv[1]).read()
entries = [e for e in text.split("\n\n") if e.strip()]
expected = [
    ("left out with its transaction", "INSERT INTO t VALUES (2, 'a')"),
    ("no_such", "INSERT INTO no_such VALUES (555)"),
    ("left out with its transaction", "INSERT INTO u VALUES (5)"),
    ('no row of "t" holds (2, a)', ""),
    ("changed no row", "UPDATE t SET v = v || 'd' WHERE k = 2"),
]
assert len(entries) == len(expected), entries
for entry, (why, statement) in zip(entries, expected):
    assert why in entry and statement in entry, (entry, why, statement)
PY
# The start past the damage keeps going: the next start replays the same log the same way.
kill -TERM "$LAST_PID"
wait "$LAST_PID" || fail "exit status after SIGTERM"
start_server ovr
[[ $(q "SELECT count(*) FROM t") == 0 && $(q "SELECT k FROM u") == 6 ]] ||
    fail "a second start differs"
echo "ok"
