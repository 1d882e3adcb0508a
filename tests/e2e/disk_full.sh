#!/usr/bin/env bash
# A full disk under the log: every write the log cannot take is refused with SQLSTATE 53100 and
# leaves no trace (at once, after space comes back, after kill -9 and a restart); reads go on,
# and writes work again once space is freed. The data directory lives on a small tmpfs (a loop
# file system when tmpfs cannot be mounted; skipped when neither can).
source "$(dirname "$0")/lib.sh"

FS=$WORK/fs
mkdir "$FS"
if ! mount -t tmpfs -o size=12m tmpfs "$FS" 2>/dev/null; then
    truncate -s 12m "$WORK/fs.img"
    if ! mkfs.ext4 -q "$WORK/fs.img" 2>/dev/null || ! mount -o loop "$WORK/fs.img" "$FS" 2>/dev/null; then
        echo "cannot mount a small file system here"
        exit 77
    fi
fi
unmount_fs() {
    cleanup_servers
    umount -l "$FS" 2>/dev/null || true
    cleanup
}
cleanup_servers() {
    for pid in "${SERVER_PIDS[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    SERVER_PIDS=()
}
trap unmount_fs EXIT

PORT=$(free_port)
write_config full "$PORT" "admin_password = \"pw\""
sed -i "s|^data_dir = .*|data_dir = \"$FS/data\"|" "$WORK/full.conf"
export PGPASSWORD=pw
sql() { psql "host=127.0.0.1 port=$PORT user=admin sslmode=disable" -X -q -t -A -v ON_ERROR_STOP=1 -v VERBOSITY=verbose "$@"; }
start_server full

sql -c "CREATE TABLE t (id INT PRIMARY KEY, v TEXT)"
sql -c "INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three')"

# A literal of 60,000 bytes of one letter: the log holds each statement's text, so each such
# statement needs more room than any rest of an allocated page.
big() { python3 -c "print('$1' * 60000)"; }
ROWS=$(big r)

dd if=/dev/zero of="$FS/filler" bs=64k 2>/dev/null || true

# Inserts go on while the log's allocation lasts; the first one past it is refused.
refused=
for id in $(seq 100 400); do
    if ! out=$(sql -c "INSERT INTO t VALUES ($id, '$ROWS')" 2>&1); then
        refused=$id
        break
    fi
done
[[ -n $refused ]] || fail "no insert refused on a full disk"
grep -q "53100" <<<"$out" || fail "refused insert: $out"
grep -q "No space left on device" <<<"$out" || fail "refused insert message: $out"
stored=$(sql -c "SELECT count(*) FROM t")

expect_refused() {
    local what=$1
    shift
    if out=$("$@" 2>&1); then fail "$what succeeded on a full disk"; fi
    grep -q "53100" <<<"$out" || fail "$what: $out"
}
expect_refused "UPDATE" sql -c "UPDATE t SET v = '$(big u)'"
expect_refused "DELETE" sql -c "DELETE FROM t WHERE v <> '$(big d)'"
big c | sed 's/^/999\t/' >"$WORK/copy.tsv"
expect_refused "COPY" sql -c "\\copy t FROM '$WORK/copy.tsv'"
expect_refused "COMMIT" sql -c "BEGIN" -c "INSERT INTO t VALUES (998, '$(big b)')" -c "COMMIT"

# Nothing of them shows, and reads go on.
check_untouched() {
    local when=$1
    [[ $(sql -c "SELECT count(*) FROM t") == "$stored" ]] || fail "$when: row count changed"
    [[ $(sql -c "SELECT count(*) FROM t WHERE id IN ($refused, 998, 999)") == 0 ]] ||
        fail "$when: a refused row is there"
    [[ $(sql -c "SELECT count(*) FROM t WHERE v LIKE 'u%' OR v LIKE 'c%' OR v LIKE 'b%'") == 0 ]] ||
        fail "$when: a refused value is there"
    [[ $(sql -c "SELECT v FROM t WHERE id = 2") == two ]] || fail "$when: row 2 changed"
}
check_untouched "on the full disk"

# Space back: writes work, and nothing refused comes back with them.
rm -f "$FS/filler"
sql -c "INSERT INTO t VALUES (500, 'after')"
stored=$((stored + 1))
check_untouched "after space came back"

kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server full
check_untouched "after kill -9 and restart"
[[ $(sql -c "SELECT v FROM t WHERE id = 500") == after ]] || fail "acknowledged row lost"
echo "OK"
