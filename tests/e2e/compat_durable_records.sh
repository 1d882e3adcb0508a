# The compatibility records that last, through the real server: tickets (ids, fields and times)
# and schemas survive automatic checkpoints, SIGTERM and kill -9. UTL_FILE writes 0600 files
# and never into the data directory; DBMS_LOCK.SLEEP holds up only its own session.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config main "$port" 'admin_password = pw' '[performance]' 'checkpoint_interval = 20' 'checkpoint_wal_bytes = 0'
sql() { run_psql "$port" admin pw disable -q -t -A -v ON_ERROR_STOP=1 "$@"; }
ticket() { sql -c "SHOW TICKET $1"; }
# The error text of a statement that must fail (its exit status would end a pipeline here).
refusal() { sql -c "$1" 2>&1 || true; }

start_server main
sql <<'SQL' || fail "setup"
CREATE TICKET customer='Acme & Co' subject='No power' site='North, Bay 2';
CREATE TICKET customer='Acme' subject='Fan' priority=high;
UPDATE TICKET 1 status=resolved hours_spent=2.25;
CREATE SCHEMA sales AUTHORIZATION alice;
CREATE TABLE sales.orders (id INTEGER);
CREATE SCHEMA gone;
CREATE TABLE gone.old (id INTEGER);
INSERT INTO gone.old VALUES (1);
SQL
# Enough logged writes for several automatic checkpoints, with ticket changes between them.
{
    echo "CREATE TABLE filler (n INTEGER);"
    for i in $(seq 1 60); do echo "INSERT INTO filler VALUES ($i);"; done
    echo "CLOSE TICKET 2 visit_notes='Replaced fan' hours_spent=1.5;"
    echo "DROP SCHEMA gone CASCADE;"
    for i in $(seq 61 90); do echo "INSERT INTO filler VALUES ($i);"; done
} | sql || fail "writes"
[[ -f "$WORK/main-data/kivdb.checkpoint" ]] || fail "no automatic checkpoint was taken"
one=$(ticket 1)
two=$(ticket 2)
[[ $one == *"Hours Spent|2.2"* && $one == *"Customer|Acme & Co"* && $one == *"Site|North, Bay 2"* ]] ||
    fail "ticket 1: $one"
[[ $two == *"Status|CLOSED"* && $two == *"Visit Notes|Replaced fan"* ]] || fail "ticket 2: $two"

sleep 1  # a ticket replayed now would show a later time
kill -TERM "$LAST_PID"
wait "$LAST_PID" || true
start_server main
[[ $(ticket 1) == "$one" ]] || fail "ticket 1 after SIGTERM: $(ticket 1)"
[[ $(ticket 2) == "$two" ]] || fail "ticket 2 after SIGTERM: $(ticket 2)"
sql -c "CREATE TICKET customer=c subject=s" || fail "third ticket"
sql -c "SHOW TICKET 3" | grep -q '^ID|3$' || fail "ids go on after the highest"
[[ $(sql -c "SELECT count(*) FROM information_schema.schemata WHERE schema_name IN ('sales', 'gone')") == 1 ]] ||
    fail "schemas after SIGTERM"
sql -c "SELECT * FROM old" >/dev/null 2>&1 && fail "a CASCADE-dropped table came back"
refusal "DROP SCHEMA sales" | grep -q "has tables" || fail "the schema's tables after restart"

kill -KILL "$LAST_PID"
wait "$LAST_PID" || true
start_server main
[[ $(ticket 1) == "$one" ]] || fail "ticket 1 after kill -9: $(ticket 1)"
sql -c "SHOW TICKET 3" | grep -q '^Customer|c$' || fail "ticket 3 after kill -9"
sql -c "CREATE TICKET customer=d subject=t" || fail "fourth ticket"
[[ $(sql -c "SHOW TICKET 4" | head -1) == "ID|4" ]] || fail "ticket ids after kill -9"
sql -c "SELECT * FROM old" >/dev/null 2>&1 && fail "a CASCADE-dropped table came back after kill -9"

# UTL_FILE: lines appended to a 0600 file, never inside the data directory.
out="$WORK/out"
mkdir "$out"
ln -s "$WORK/main-data" "$out/link"
[[ $(sql -c "UTL_FILE.FOPEN('$out', 'report.txt', 'w')") == 1 ]] || fail "first handle"
sql -c "UTL_FILE.PUT_LINE(1, 'first')" -c "UTL_FILE.PUT_LINE(1, 'a, b')" || fail "put_line"
[[ $(cat "$out/report.txt") == $'first\na, b' ]] || fail "file contents: $(cat "$out/report.txt")"
[[ $(stat -c %a "$out/report.txt") == 600 ]] || fail "file mode $(stat -c %a "$out/report.txt")"
sql -c "UTL_FILE.FCLOSE(1)" -c "UTL_FILE.PUT_LINE(1, 'x')" || fail "closed handle"
[[ $(wc -l <"$out/report.txt") == 2 ]] || fail "a closed handle wrote"
for dir in "$WORK/main-data" "$out/../main-data/." "$out/link"; do
    refusal "UTL_FILE.FOPEN('$dir', 'x.txt', 'w')" | grep -q "UTL_FILE.FOPEN: .*inside the data directory" ||
        fail "data directory $dir not refused"
done
# The directory may change after FOPEN: PUT_LINE checks again, and never follows a link.
# Refused opens took no handle: this is the second.
[[ $(sql -c "UTL_FILE.FOPEN('$out/later', 'x.txt', 'w')") == 2 ]] || fail "handle 2"
ln -s "$WORK/main-data" "$out/later"
refusal "UTL_FILE.PUT_LINE(2, 'x')" | grep -q "UTL_FILE.PUT_LINE: .*inside the data directory" ||
    fail "a link made after FOPEN was followed"
ln -s /etc/passwd "$out/victim.txt"
[[ $(sql -c "UTL_FILE.FOPEN('$out', 'victim.txt', 'w')") == 3 ]] || fail "handle 3"
refusal "UTL_FILE.PUT_LINE(3, 'x')" | grep -q "UTL_FILE.PUT_LINE: could not write \"$out/victim.txt\"" ||
    fail "the last component's link was followed"
[[ -z $(ls "$WORK/main-data" | grep x.txt || true) ]] || fail "a file was written into the data directory"

# DBMS_LOCK.SLEEP keeps its own session waiting, and no other.
sql -c "DBMS_LOCK.SLEEP(5)" >"$WORK/slept" &
sleeper=$!
sleep 1  # lets the sleeping statement reach the engine first
sql -c "INSERT INTO filler VALUES (1000)" || fail "write beside a sleeping session"
kill -0 "$sleeper" 2>/dev/null || fail "the sleep ended before the other session's write"
wait "$sleeper" || fail "sleep"
