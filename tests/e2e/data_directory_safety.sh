#!/usr/bin/env bash
# The data directory belongs to one server and no statement writes into it: file targets inside
# it are refused however they are spelled (relative, through a link, with "..", the log
# directory, inside a transaction) and the checkpoint stays byte for byte; a second server on
# the directory stops at once; damage in the middle of the log stops the start with every file
# kept, until the operator accepts the loss.
source "$(dirname "$0")/lib.sh"

# refused_start NAME PATTERN: the server on $WORK/NAME.conf ends with status 1 and a line on
# standard error matching PATTERN, without opening a port.
refused_start() {
    local name=$1 pattern=$2 status=0
    "$SERVER_BIN" --config "$WORK/$name.conf" >"$WORK/$name.out" 2>"$WORK/$name.err" || status=$?
    [[ $status == 1 ]] || fail "$name: exit status $status"
    grep -q -- "$pattern" "$WORK/$name.err" || fail "$name: no line matching $pattern"
    grep -q "Listening on port" "$WORK/$name.out" && fail "$name: a port was opened"
    return 0
}

# Relative targets resolve against the server's working directory.
cd "$WORK"
port=$(free_port)
write_config main "$port" 'admin_password = pw' '[performance]' 'checkpoint_interval = 5'
data="$WORK/main-data"
export PGPASSWORD=pw
sql() { psql "host=127.0.0.1 port=$port user=admin sslmode=disable" -X -q -t -A -v ON_ERROR_STOP=1 "$@"; }
start_server main

sql -c "CREATE TABLE t (id INT PRIMARY KEY, v TEXT)"
for id in $(seq 1 12); do sql -c "INSERT INTO t VALUES ($id, 'row $id')"; done
# Checkpoints are written in the background: the last is done once its segments are gone.
one_segment() { [[ -s $data/kivdb.checkpoint && $(ls "$data/wal" | wc -l) -eq 1 ]]; }
retry_until "no checkpoint written" one_segment
before=$(sha256sum "$data/kivdb.checkpoint")

mkdir "$WORK/out"
ln -s "$data" "$WORK/out/link"
targets=(
    "$data/kivdb.checkpoint"
    "main-data/kivdb.checkpoint"
    "./out/../main-data/kivdb.checkpoint"
    "$WORK/out/link/kivdb.checkpoint"
    "$WORK/out/link/wal/wal_00000001.log"
    "$data/wal/wal_99999999.log"
    "$data/not-yet/x.bak"
)
for target in "${targets[@]}"; do
    out=$(sql -c "BACKUP DATABASE TO '$target'" 2>&1) && fail "BACKUP TO $target succeeded"
    grep -q "BACKUP DATABASE: target is inside the data directory" <<<"$out" ||
        fail "BACKUP TO $target: $out"
    out=$(sql -c "BEGIN" -c "BACKUP DATABASE TO '$target'" -c "ROLLBACK" 2>&1) &&
        fail "BACKUP TO $target in a transaction succeeded"
done
# A link in the last place that a write would follow into the directory.
ln -s "$data/kivdb.checkpoint" "$WORK/out/to-checkpoint"
sql -c "BACKUP DATABASE TO '$WORK/out/to-checkpoint'" >/dev/null 2>&1 && fail "BACKUP through a file link"
out=$(sql -c "COPY t TO '$WORK/out/link/kivdb.checkpoint'" 2>&1) && fail "COPY TO into the data directory"
out=$(sql -c "UTL_FILE.FOPEN('$WORK/out/link/wal', 'x.log', 'w')" 2>&1) && fail "UTL_FILE into the log"
[[ $(sha256sum "$data/kivdb.checkpoint") == "$before" ]] || fail "the checkpoint changed"
[[ -z $(find "$data" -name '*.bak' -o -name 'x.log' -o -name 'wal_99999999.log') ]] ||
    fail "a file was written into the data directory"
# Outside it a backup is written.
sql -c "BACKUP DATABASE TO '$WORK/out/ok.bak'" | grep -q '^OK|1|12|' || fail "backup outside"

# A second server on the same directory stops before it opens the log or a port.
write_config second "$(free_port)" 'admin_password = pw'
sed -i "s|^data_dir = .*|data_dir = \"$data\"|" "$WORK/second.conf"
refused_start second "^\[PERSIST\] ERROR: data directory $data is in use by another server (process $LAST_PID)$"
grep -q "Data directory:" "$WORK/second.out" && fail "the second server opened the log"
[[ $(cat "$data/kivdb.pid") == "$LAST_PID" ]] || fail "lock file holds $(cat "$data/kivdb.pid")"

for id in $(seq 13 20); do sql -c "INSERT INTO t VALUES ($id, 'row $id')"; done
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
# The killed server's lock file is left behind and taken over.
start_server main
[[ $(sql -c "SELECT count(*), sum(id) FROM t") == "20|210" ]] || fail "rows after kill -9"

# Damage in the middle of the log: 40 single-row records, one byte of the 20th flipped.
write_config dmg "$(free_port)" 'admin_password = pw'
dport=$(sed -n 's/^port = //p' "$WORK/dmg.conf")
dsql() { psql "host=127.0.0.1 port=$dport user=admin sslmode=disable" -X -q -t -A -v ON_ERROR_STOP=1 "$@"; }
start_server dmg
dsql -c "CREATE TABLE d (id INT)"
for id in $(seq 1 40); do dsql -c "INSERT INTO d VALUES ($id)"; done
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
segment=$WORK/dmg-data/wal/wal_00000001.log
offset=$(python3 - "$segment" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
text = b"INSERT INTO d VALUES (20)"
# The record holding the statement (its text may carry a prefix, such as the session's time
# zone) starts at the last record kind before the text.
found = data.find(text)
at = data.rfind(struct.pack("<I", 0x57414C52), 0, found)
if found > 0 and at >= 0:
    data[found + 22] ^= 0x01
    open(sys.argv[1], "wb").write(data)
    print(at)
PY
)
[[ -n $offset ]] || fail "record 20 not found"
files() { find "$WORK/dmg-data" -type f ! -name kivdb.pid -exec sha256sum {} + | sort; }
kept=$(files)
refused_start dmg "damaged log record in $segment at offset $offset (WAL CRC mismatch at LSN [0-9]*) with records after it; nothing was changed.*recovery.accept_log_damage = true"
[[ $(files) == "$kept" ]] || fail "files changed by the refused start"

# Accepting the loss starts the server with the records before the damage.
printf '[recovery]\naccept_log_damage = true\n' >>"$WORK/dmg.conf"
start_server dmg
[[ $(dsql -c "SELECT count(*), max(id) FROM d") == "19|19" ]] || fail "rows after accepting the loss"
grep -q "\[WAL\] WARNING: damaged record in $segment" "$WORK/dmg.err" || fail "no warning"
[[ -f $segment.damaged ]] || fail "the damaged segment was not kept"
dsql -c "INSERT INTO d VALUES (100)"
echo "ok"
