# BACKUP and RESTORE DATABASE against the real server through psql: the file checked by
# independent code (Python's zlib CRC-32, hashlib SHA-256 and the envelope's keystream), a
# restore on a fresh server that survives kill -9 and a restart without the file, and a server
# killed in the middle of a BACKUP (by the file-size limit) leaving the earlier backup whole.
source "$(dirname "$0")/lib.sh"

q() { run_psql "$1" admin pw disable -v ON_ERROR_STOP=1 -qAt -F '|' -c "$2"; }

port_a=$(free_port)
write_config a "$port_a" 'admin_password = pw'
start_server a
q "$port_a" "CREATE TABLE v (id SERIAL PRIMARY KEY, t TEXT, n NUMERIC, r REAL, d DOUBLE PRECISION,
    dt DATE, ts TIMESTAMP, b BOOLEAN, j JSON, u UUID, by BYTEA, ia INTEGER[])" >/dev/null
q "$port_a" "INSERT INTO v (t, n, r, d, dt, ts, b, j, u, by, ia) VALUES ('it''s \\ a
line ünï', 12.34, 1.5, 'Infinity', '2024-02-29', '2024-01-01 12:34:56', true, '{\"a\": [1, null]}',
    'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '\\x00ff', '{1, NULL}')" >/dev/null
q "$port_a" "INSERT INTO v (t) VALUES (NULL), ('NULL')" >/dev/null
q "$port_a" "CREATE TABLE w (a INTEGER)" >/dev/null
q "$port_a" "INSERT INTO w VALUES (1), (2)" >/dev/null
q "$port_a" "DELETE FROM w WHERE a = 2" >/dev/null
before=$(q "$port_a" "SELECT * FROM v ORDER BY id")

row=$(q "$port_a" "BACKUP DATABASE TO '$WORK/b1.vlbak'")
keyed=$(q "$port_a" "backup database to '$WORK/b1.enc' encrypted by 'Key1'")
python3 - "$WORK/b1.vlbak" "$WORK/b1.enc" "$row" "$keyed" <<'PY' || fail "backup files"
import hashlib, struct, sys, zlib
plain = open(sys.argv[1], "rb").read()
enc = open(sys.argv[2], "rb").read()
status, tables, rows, size, _, checksum = sys.argv[3].split("|")
assert (status, tables, rows) == ("OK", "2", "4"), sys.argv[3]
assert int(size) == len(plain) and checksum == hashlib.sha256(plain).hexdigest(), sys.argv[3]
assert plain[:6] == b"VLBAK\x04" and struct.unpack("<I", plain[-4:])[0] == zlib.crc32(plain[:-4])
# The envelope, deciphered from the keystream alone.
assert enc[:5] == b"RCNE\x01" and len(enc) == len(plain) + 32
assert sys.argv[4].split("|")[5] == hashlib.sha256(enc).hexdigest()
key = b"Key1"
master = key + hashlib.sha256(key).digest()[len(key):]
slot = hashlib.sha256(master + struct.pack("<I", 1)).digest()
n = struct.unpack("<I", enc[18:22])[0]
stream = b"".join(hashlib.sha256(slot + bytes(16) + struct.pack("<Q", j)).digest()
                  for j in range(n // 32 + 1))
inner = bytes(c ^ k for c, k in zip(enc[32:32 + n], stream))
assert struct.unpack("<I", enc[26:30])[0] == zlib.crc32(inner)
assert inner[:6] == b"VLBAK\x04" and inner[16:] [:-4] == plain[16:-4]
PY
[[ $(stat -c %a "$WORK/b1.vlbak") == 600 ]] || fail "backup file mode"

# A fresh server: restore, kill -9 once acknowledged, delete the file, restart.
port_b=$(free_port)
write_config b "$port_b" 'admin_password = pw'
start_server b
q "$port_b" "CREATE TABLE w (other TEXT)" >/dev/null
details=$(q "$port_b" "RESTORE DATABASE FROM '$WORK/b1.enc' TO TIMESTAMP '42' DECRYPTED BY 'Key1'" |
    cut -d'|' -f5)
[[ $details == "Restored 2 tables, 4 rows — PITR to timestamp 42" ]] || fail "details: $details"
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
rm "$WORK/b1.enc"
start_server b
[[ $(q "$port_b" "SELECT * FROM v ORDER BY id") == "$before" ]] || fail "rows after restart"
# The array column came back with its element type.
[[ $(q "$port_b" "SELECT format_type(atttypid, atttypmod) FROM pg_attribute
    WHERE attrelid = 'v'::regclass AND attname = 'ia'") == "integer[]" ]] || fail "array column type"
[[ $(q "$port_b" "SELECT a FROM w") == 1 ]] || fail "w after restart"
q "$port_b" "INSERT INTO v (t) VALUES ('next')" >/dev/null
[[ $(q "$port_b" "SELECT id FROM v WHERE t = 'next'") == 4 ]] || fail "serial after restore"
! grep -rq "Key1" "$WORK/b-data" "$WORK"/*.out "$WORK"/*.err || fail "the key reached a file"
bad=$(q "$port_b" "RESTORE DATABASE FROM '$WORK/b1.vlbak' DECRYPTED BY 'key1'" 2>&1) &&
    fail "a key on a plain file restored"
[[ $bad == *"RESTORE: decryption failed — wrong key?"* ]] || fail "wrong key: $bad"

# A server that may write only small files dies in the middle of a larger BACKUP; the backup
# taken earlier under that name stays whole.
port_c=$(free_port)
write_config c "$port_c" 'admin_password = pw'
( ulimit -f 256; exec "$SERVER_BIN" --config "$WORK/c.conf" >"$WORK/c.out" 2>"$WORK/c.err" ) &
SERVER_PIDS+=($!)
pid_c=$!
wait_for_line "$WORK/c.out" "Ready for connections."
q "$port_c" "CREATE TABLE big (id INTEGER, t TEXT)" >/dev/null
q "$port_c" "INSERT INTO big VALUES (1, 'small')" >/dev/null
q "$port_c" "BACKUP DATABASE TO '$WORK/c.vlbak'" >/dev/null
earlier=$(sha256sum <"$WORK/c.vlbak")
q "$port_c" "INSERT INTO big SELECT g, repeat('x', 1000) FROM generate_series(2, 600) AS g" >/dev/null
q "$port_c" "BACKUP DATABASE TO '$WORK/c.vlbak'" >/dev/null 2>&1 && fail "an oversized backup succeeded"
[[ $(sha256sum <"$WORK/c.vlbak") == "$earlier" ]] || fail "the earlier backup changed"
kill -KILL "$pid_c" 2>/dev/null || true
wait "$pid_c" 2>/dev/null || true
start_server c
[[ $(q "$port_c" "SELECT count(*) FROM big") == 600 ]] || fail "rows of c after restart"
q "$port_c" "RESTORE DATABASE FROM '$WORK/c.vlbak'" >/dev/null
[[ $(q "$port_c" "SELECT t FROM big") == small ]] || fail "the earlier backup does not restore"
echo "ok"
