# The extended query protocol: raw Parse/Bind/Describe/Execute/Close/Sync exchanges, then pgbench
# with its extended and prepared query modes.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config ext "$port" 'admin_password = secret' 'require_auth = off'
start_server ext

python3 "$(dirname "$0")/extended_protocol.py" "$port" || fail "raw extended protocol"

if ! command -v pgbench >/dev/null 2>&1; then
    echo "ok (pgbench not installed)"
    exit 0
fi

# pgbench's tables, made by hand with a few rows: reads of missing accounts find nothing.
run_psql "$port" u x disable -v ON_ERROR_STOP=1 >/dev/null <<'SQL' || fail "pgbench tables"
CREATE TABLE pgbench_branches (bid INTEGER PRIMARY KEY, bbalance INTEGER, filler CHAR(88));
CREATE TABLE pgbench_tellers (tid INTEGER PRIMARY KEY, bid INTEGER, tbalance INTEGER, filler CHAR(84));
CREATE TABLE pgbench_accounts (aid INTEGER PRIMARY KEY, bid INTEGER, abalance INTEGER, filler CHAR(84));
CREATE TABLE pgbench_history (tid INTEGER, bid INTEGER, aid INTEGER, delta INTEGER, mtime TIMESTAMP, filler CHAR(22));
INSERT INTO pgbench_branches VALUES (1, 0, '');
INSERT INTO pgbench_tellers VALUES (1, 1, 0, ''), (2, 1, 0, ''), (3, 1, 0, ''), (4, 1, 0, ''), (5, 1, 0, ''),
    (6, 1, 0, ''), (7, 1, 0, ''), (8, 1, 0, ''), (9, 1, 0, ''), (10, 1, 0, '');
INSERT INTO pgbench_accounts VALUES (1, 1, 0, ''), (2, 1, 0, ''), (3, 1, 0, '');
SQL

for mode in extended prepared; do
    for script in -S -N ""; do
        out=$(PGPASSWORD=x pgbench -n $script -M "$mode" -c 2 -t 50 -h 127.0.0.1 -p "$port" -U u kivdb 2>&1) ||
            fail "pgbench -M $mode $script: $out"
        [[ $out == *"number of transactions actually processed: 100/100"* ]] ||
            fail "pgbench -M $mode $script: $out"
    done
done

# The TPC-B runs wrote their history rows.
count=$(run_psql "$port" u x disable -At -c "SELECT COUNT(*) FROM pgbench_history") ||
    fail "history count"
[[ $count == 400 ]] || fail "history rows: $count"
echo "ok"
