# The console's backup bundle restored through the console on a fresh server: tables and rows with
# every catalog record (index, view, trigger, sequence position, routine, package, user and grant)
# and the other databases come back, also after kill -9 right after the restore; a snapshot of the older format still
# restores; a damaged bundle (a flipped byte, cut short) and a foreign file are refused with
# nothing changed.
source "$(dirname "$0")/lib.sh"
command -v curl >/dev/null || { echo "curl not installed"; exit 77; }

key=(-H 'X-Admin-Key: pw' -H 'Content-Type: application/json')
# console NAME: the console's URL of server NAME.
console() {
    echo "http://127.0.0.1:$(grep -o 'Listening on http://localhost:[0-9]*' "$WORK/$1.out" | grep -o '[0-9]*$')"
}
q() { run_psql "$1" admin pw disable -v ON_ERROR_STOP=1 -qAt -F '|' -c "$2"; }
json_check() {
    python3 -c "import json,sys; d=json.loads(sys.argv[1]); assert ($2), d" "$1" || fail "json: $1"
}
# state PORT: everything the restore must bring back, read through the catalogs and by use.
state() {
    local port=$1
    q "$port" "SELECT * FROM items ORDER BY id"
    q "$port" "SELECT * FROM big ORDER BY id"
    q "$port" "SELECT * FROM audit ORDER BY id, what"
    q "$port" "SELECT twice(21), counter.current_value()"
    q "$port" "SELECT indexname FROM pg_indexes WHERE tablename = 'items' ORDER BY 1"
    q "$port" "SELECT grantee, privilege_type FROM information_schema.table_privileges
        WHERE table_name = 'items' AND grantee = 'bob'"
    q "$port" "SELECT usename FROM pg_user WHERE usename = 'bob'"
    q "$port" "USE other; SELECT * FROM t2; USE kivdb"
}

port_a=$(free_port)
write_config a "$port_a" 'admin_password = "pw"'
start_server a
wait_for_line "$WORK/a.out" '\[STUDIO\] Listening on http://localhost:'
for sql in "CREATE TABLE items (id INT PRIMARY KEY, name TEXT, qty INT)" \
    "CREATE INDEX items_name ON items (name)" \
    "CREATE TABLE audit (what TEXT, id INT)" \
    "CREATE TRIGGER items_ins AFTER INSERT ON items EXECUTE 'INSERT INTO audit VALUES (''ins'', NEW.id)'" \
    "CREATE SEQUENCE s START WITH 100" "SELECT nextval('s')" "SELECT nextval('s')" \
    "CREATE VIEW big AS SELECT id, name FROM items WHERE qty > 5" \
    'CREATE FUNCTION twice(v int) RETURNS int AS $$ BEGIN RETURN v * 2; END $$ LANGUAGE plpgsql' \
    "CREATE PACKAGE counter AS g_count NUMBER := 10; FUNCTION current_value RETURN NUMBER; END counter" \
    "CREATE PACKAGE BODY counter AS FUNCTION current_value RETURN NUMBER IS BEGIN RETURN g_count + 1; END current_value; END counter" \
    "CREATE USER bob WITH PASSWORD 'pw-bob-123'" "GRANT SELECT ON items TO bob" \
    "INSERT INTO items VALUES (1, 'a', 3), (2, 'b', 9)" \
    "CREATE DATABASE other" "USE other; CREATE TABLE t2 (a INT PRIMARY KEY); INSERT INTO t2 VALUES (7); USE kivdb"; do
    q "$port_a" "$sql" >/dev/null || fail "$sql"
done
expected=$(state "$port_a")
# An older snapshot of the console, taken before the bundle (only the tables).
q "$port_a" "BACKUP DATABASE TO '$WORK/old.kivbak'" >/dev/null
out=$(curl -s "${key[@]}" -X POST "$(console a)/api/backup")
json_check "$out" "d['ok'] and d['message'] == 'Backup created'"
bundle=$(python3 -c "import json,sys; print(json.loads(sys.argv[1])['path'])" "$out")
[[ $(stat -c %a "$bundle") == 600 ]] || fail "bundle mode"
python3 - "$bundle" "$out" <<'PY' || fail "bundle layout"
import json, struct, sys
data = open(sys.argv[1], "rb").read()
assert json.loads(sys.argv[2])["bytes"] == len(data)
assert data[:8] == b"QKIVBAK\0" and struct.unpack_from("<I", data, 8)[0] == 1
(length,) = struct.unpack_from("<Q", data, 20)
assert data[28:33] == b"QCHKP"
at = 28 + length
(count,) = struct.unpack_from("<I", data, at)
at += 4
names = []
for _ in range(count):
    (k,) = struct.unpack_from("<I", data, at)
    names.append(data[at + 4:at + 4 + k].decode())
    (m,) = struct.unpack_from("<Q", data, at + 4 + k)
    assert data[at + 12 + k:].startswith(b"QWAL" if names[-1].endswith(".log") else b"QCHKP")
    at += 12 + k + m
# The log segments in name order, then the other database's checkpoint.
logs = [n for n in names if n.endswith(".log")]
assert at == len(data) and logs == sorted(logs) and logs[0].startswith("wal_"), names
assert len(names) == len(logs) + 1 and names[-1].endswith(".checkpoint"), names
PY

# A fresh server with a table of its own: the bundle restored through the console.
port_b=$(free_port)
# The restore's scratch folder, to see it removed.
export TMPDIR=$WORK/tmp
mkdir "$TMPDIR"
write_config b "$port_b" 'admin_password = "pw"'
start_server b
wait_for_line "$WORK/b.out" '\[STUDIO\] Listening on http://localhost:'
q "$port_b" "CREATE TABLE mine (x INT)" >/dev/null
mkdir -p "$WORK/b-data/backups"
cp "$bundle" "$WORK/b-data/backups/full.kivbak"
cp "$WORK/old.kivbak" "$WORK/b-data/backups/old.kivbak"
# restore NAME: the console's restore of that file of the backups folder; prints the reply.
restore() { curl -s "${key[@]}" -d "{\"backup\":\"$1\"}" "$(console b)/api/backup/restore"; }

# Damaged and foreign files first: each is refused and changes nothing.
python3 - "$bundle" "$WORK/b-data/backups" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
folder = sys.argv[2]
def write(name, body):
    open(f"{folder}/{name}", "wb").write(body)
for at in (9, 30, len(data) // 2, len(data) - 1):
    flipped = bytearray(data)
    flipped[at] ^= 0x5A
    write(f"flip{at}.kivbak", bytes(flipped))
write("cut.kivbak", data[: len(data) - 7])
write("head.kivbak", data[:20])
write("longer.kivbak", data + b"\0")
write("foreign.kivbak", b"PK\x03\x04 not a backup at all" * 10)
PY
before=$(q "$port_b" "SELECT count(*) FROM mine")
for name in $(cd "$WORK/b-data/backups" && ls | grep -E '^(flip|cut|head|longer|foreign)'); do
    out=$(restore "$name")
    json_check "$out" "d['ok'] is False and d['error'].startswith('RESTORE: ')"
    [[ $(q "$port_b" "SELECT count(*) FROM mine") == "$before" ]] || fail "changed by $name"
done
ls "$TMPDIR" | grep -q kivdb-restore && fail "scratch left behind: $(ls "$TMPDIR")"

# While a reader and a writer keep going: the reader sees the state before or the state after,
# never a part of it, and the writer's statements land before or fail after.
(while [[ ! -f $WORK/stop ]]; do
    q "$port_b" "SELECT (SELECT count(*) FROM items) || ':' || (SELECT count(*) FROM big) ||
        ':' || (SELECT count(*) FROM audit) || ':' || twice(2)" 2>/dev/null || echo before
done >"$WORK/reads") &
readers=$!
(while [[ ! -f $WORK/stop ]]; do q "$port_b" "INSERT INTO mine VALUES (1)" >/dev/null 2>&1 || true; done) &
writers=$!
retry_until "reads before the restore" grep -q before "$WORK/reads"
out=$(restore full.kivbak)
json_check "$out" "d['ok'] and d['message'] == 'RESTORE DATABASE'"
retry_until "reads after the restore" grep -q '^2:1:2:4$' "$WORK/reads"
touch "$WORK/stop"
wait "$readers" "$writers"
[[ -z $(grep -v -x -e before -e 2:1:2:4 "$WORK/reads") ]] || fail "reads: $(sort "$WORK/reads" | uniq -c)"
[[ $(state "$port_b") == "$expected" ]] || fail "restored state: $(state "$port_b")"
q "$port_b" "SELECT * FROM mine" >/dev/null 2>&1 && fail "the table the bundle lacks survived"
# kill -9 right after the acknowledgement: the restored state is what the restart finds, and the
# sequence continues where it stood.
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
rm "$WORK/b-data/backups/full.kivbak"
start_server b
wait_for_line "$WORK/b.out" '\[STUDIO\] Listening on http://localhost:'
[[ $(state "$port_b") == "$expected" ]] || fail "state after kill -9: $(state "$port_b")"
[[ $(q "$port_b" "SELECT nextval('s')") == 102 ]] || fail "sequence did not continue"
q "$port_b" "INSERT INTO items VALUES (3, 'c', 1)" >/dev/null
[[ $(q "$port_b" "SELECT count(*) FROM audit") == 3 ]] || fail "trigger after restart"

# The older snapshot still restores (its tables and rows).
out=$(restore old.kivbak)
json_check "$out" "d['ok'] and d['message'] == 'RESTORE DATABASE'"
[[ $(q "$port_b" "SELECT * FROM items ORDER BY id") == "$(q "$port_a" "SELECT * FROM items ORDER BY id")" ]] ||
    fail "rows of the older snapshot"

# The backups folder may not lead into the data directory's live files.
rm -rf "$WORK/b-data/backups"
ln -s "$WORK/b-data/wal" "$WORK/b-data/backups"
out=$(curl -s "${key[@]}" -X POST "$(console b)/api/backup")
json_check "$out" "d['ok'] is False and 'leads elsewhere inside the data directory' in d['error']"
echo "PASS"
