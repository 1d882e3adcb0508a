# Timestamps, instants, times of day and intervals keep their microseconds (and intervals their
# months and days, TIMESTAMP(3) and TIME(2) columns their declared digits) through a checkpoint, the log after it,
# kill -9 and a BACKUP / RESTORE; a clock call in a logged statement (INSERT, UPDATE, MERGE,
# WITH ... INSERT) replays to the value it gave when it ran.
source "$(dirname "$0")/lib.sh"

q() { run_psql "$1" u secret disable -v ON_ERROR_STOP=1 -qAt -F '|' -c "$2"; }

port=$(free_port)
write_config times "$port" 'admin_password = secret' 'require_auth = off' '[performance]' \
    'checkpoint_interval = 3' 'checkpoint_wal_bytes = 0'
start_server times
q "$port" "CREATE TABLE ev (id INTEGER PRIMARY KEY, ts TIMESTAMP, tz TIMESTAMPTZ, iv INTERVAL, t3 TIMESTAMP(3))" >/dev/null
q "$port" "INSERT INTO ev VALUES (1, '2024-05-01 13:45:06.123456', '2024-05-01 13:45:06.000001+02', '1 mon 1.5 sec', '2024-05-01 13:45:06.1235'),
    (2, '1999-12-31 23:59:59.999999', '1970-01-01 00:00:00.5+00', '-1 days +00:00:00.000001', NULL)" >/dev/null
q "$port" "INSERT INTO ev VALUES (3, clock_timestamp(), now(), INTERVAL '2 hours 0.25 sec', now())" >/dev/null
q "$port" "CREATE TABLE clock (id INTEGER PRIMARY KEY, t TIME, t2 TIME(2))" >/dev/null
q "$port" "INSERT INTO clock VALUES (1, '13:45:06.123456', '1:45:06.125 pm'), (2, '24:00:00', '23:59:59.999'), (3, localtime, NULL)" >/dev/null
retry_until "a checkpoint" test -f "$WORK/times-data/kivdb.checkpoint"
q "$port" "UPDATE ev SET ts = ts + INTERVAL '0.000001 sec' WHERE id = 1" >/dev/null
q "$port" "INSERT INTO ev VALUES (4, now(), now() + INTERVAL '0.5 sec', '90061 secs', '2024-05-01 13:45:06.0004')" >/dev/null
q "$port" "INSERT INTO clock VALUES (4, '00:00:00.000001', '12:00:00.005'), (5, localtime, '1345')" >/dev/null
q "$port" "UPDATE ev SET tz = now() + INTERVAL '1 day', iv = current_date + INTERVAL '36 hours' - current_date::timestamp WHERE id = 3" >/dev/null
q "$port" "MERGE INTO ev USING (SELECT 5 AS id) s ON ev.id = s.id WHEN NOT MATCHED THEN INSERT (id, tz) VALUES (s.id, now())" >/dev/null
q "$port" "WITH s AS (SELECT 6 AS id) INSERT INTO ev (id, ts) SELECT id, clock_timestamp() FROM s" >/dev/null
q "$port" "UPDATE clock SET t = t - INTERVAL '14 hours' WHERE id = 1" >/dev/null
clocks=$(q "$port" "SELECT * FROM clock ORDER BY id")
[[ $clocks == "1|23:45:06.123456|13:45:06.13"$'\n'"2|24:00:00|24:00:00"$'\n'"3|"*"|"$'\n'"4|00:00:00.000001|12:00:00.01"$'\n'"5|"*"|13:45:00" ]] ||
    fail "stored times: $clocks"
before=$(q "$port" "SELECT * FROM ev ORDER BY id")
[[ $before == *"1|2024-05-01 13:45:06.123457|2024-05-01 11:45:06.000001+00|1 mon 00:00:01.5|2024-05-01 13:45:06.124"* &&
   $before == *"|1 day 12:00:00|"* && $before == *"|25:01:01|2024-05-01 13:45:06"$'\n'"5|"* ]] ||
    fail "stored values: $before"
kill -KILL "$LAST_PID"
start_server times
after=$(q "$port" "SELECT * FROM ev ORDER BY id")
[[ $after == "$before" ]] || fail "after kill -9: $after (before: $before)"
[[ $(q "$port" "SELECT * FROM clock ORDER BY id") == "$clocks" ]] || fail "times after kill -9"
[[ $(q "$port" "SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = 'clock'::regclass AND attnum = 3") == "time(2) without time zone" ]] ||
    fail "TIME(2) after kill -9"
q "$port" "BACKUP DATABASE TO '$WORK/ev.vlbak'" >/dev/null
q "$port" "DROP TABLE ev" >/dev/null
q "$port" "RESTORE DATABASE FROM '$WORK/ev.vlbak'" >/dev/null
[[ $(q "$port" "SELECT * FROM ev ORDER BY id") == "$before" ]] || fail "restored backup"
[[ $(q "$port" "SELECT * FROM clock ORDER BY id") == "$clocks" ]] || fail "restored times"
echo "ok"
