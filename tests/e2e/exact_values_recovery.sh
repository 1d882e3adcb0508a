# Exact values survive every road back: a data directory and a backup written by the earlier
# hundredths format read back as they were written, and NUMERIC values of any scale (and NaN) come
# back unchanged after kill -9 (from the checkpoint and from the log) and through BACKUP / RESTORE.
source "$(dirname "$0")/lib.sh"

FIXTURE=$(dirname "$0")/fixtures/hundredths_v4
q() { run_psql "$1" u secret disable -v ON_ERROR_STOP=1 -qAt -F '|' -c "$2"; }

# What the earlier server answered for its own directory, before it was killed.
old_rows='1|13.50|one|2024-05-01 13:45:06|0.10
2|-0.05|two|1999-12-31 23:59:59|12345.67
3|92233720368547758.07|max|2000-01-01 00:00:00|-3.00
4||||
5|7.25|five|2024-02-29 08:00:00|1.50
6|-99.99|logged|2030-01-01 00:00:01|0.01'

# The earlier version's checkpoint (rows 1 to 5) and log (the update of row 1, row 6).
cp -r "$FIXTURE/data" "$WORK/old-data"
chmod -R go-rwx "$WORK/old-data"
port=$(free_port)
write_config old "$port" 'admin_password = secret' 'require_auth = off'
start_server old
[[ $(q "$port" "SELECT * FROM ledger ORDER BY id") == "$old_rows" ]] || fail "earlier directory"

# The earlier version's backup file, restored into a fresh server.
port_r=$(free_port)
write_config restored "$port_r" 'admin_password = secret' 'require_auth = off'
start_server restored
q "$port_r" "RESTORE DATABASE FROM '$(realpath "$FIXTURE/ledger.bak")'" >/dev/null
[[ $(q "$port_r" "SELECT * FROM ledger ORDER BY id") == "$old_rows" ]] || fail "earlier backup"

# Exact values through a checkpoint, the log after it, kill -9 and a BACKUP / RESTORE.
port_x=$(free_port)
write_config exact "$port_x" 'admin_password = secret' 'require_auth = off' '[performance]' \
    'checkpoint_interval = 3' 'checkpoint_wal_bytes = 0'
start_server exact
q "$port_x" "CREATE TABLE m (id INTEGER PRIMARY KEY, p NUMERIC(12,4), u NUMERIC)" >/dev/null
q "$port_x" "INSERT INTO m VALUES (1, 1.23456, 12345678901234567890.123456789),
    (2, -0.00005, 0.000000000000000000001), (3, 99999999.99994, -1.50)" >/dev/null
q "$port_x" "INSERT INTO m VALUES (4, -12.5, 1e40), (5, 0.1, 'NaN')" >/dev/null
retry_until "a checkpoint" test -f "$WORK/exact-data/kivdb.checkpoint"
q "$port_x" "UPDATE m SET u = u / 3, p = p * 3 WHERE id = 5" >/dev/null
q "$port_x" "INSERT INTO m VALUES (6, 3.14159, -98765432109876543210.0123456789), (7, 'nan', 2.50)" >/dev/null
before=$(q "$port_x" "SELECT * FROM m ORDER BY id")
[[ $before == *"6|3.1416|-98765432109876543210.0123456789"* ]] || fail "stored values: $before"
[[ $before == *"5|0.3000|NaN"*"7|NaN|2.50"* ]] || fail "NaN values: $before"
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server exact
after=$(q "$port_x" "SELECT * FROM m ORDER BY id")
[[ $after == "$before" ]] || fail "after kill -9: $after"
q "$port_x" "BACKUP DATABASE TO '$WORK/m.vlbak'" >/dev/null
q "$port_r" "RESTORE DATABASE FROM '$WORK/m.vlbak'" >/dev/null
[[ $(q "$port_r" "SELECT * FROM m ORDER BY id") == "$before" ]] || fail "restored backup"
# The declared precision came back with the table: 100000000 needs nine digits before the point.
out=$(q "$port_r" "INSERT INTO m (id, p) VALUES (8, 100000000)" 2>&1) || true; [[ $out == *"numeric field overflow"* ]] ||
    fail "precision after restore"
echo "ok"
