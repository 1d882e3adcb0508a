# TIME WITH TIME ZONE beside PostgreSQL 15 through psql: values compare by their UTC instant
# and then their offset, print as PostgreSQL prints them, sort, group, join and key by value,
# extract their fields, cast to and from text and time, and travel in the binary format; a
# timetz column keeps every value, offset and all, over kill -9 (from a checkpoint and the log
# after it) and a SIGTERM restart.
source "$(dirname "$0")/lib.sh"

port=$(free_port)
write_config timetz "$port" 'admin_password = secret' 'require_auth = off' \
    '[performance]' 'checkpoint_interval = 20' 'checkpoint_wal_bytes = 0'
start_server timetz
start_postgres

ours() { psql "host=127.0.0.1 port=$port user=admin password=secret dbname=kivdb sslmode=disable" "$@"; }
theirs() { psql "host=127.0.0.1 port=$PG_PORT user=postgres dbname=kivdb" "$@"; }

values=$(cat <<'EOF'
SET TIME ZONE 'UTC';
SELECT '10:00+02'::timetz = '10:00:00+02'::timetz, '10:00+02'::timetz > '09:00+00'::timetz,
    '10:00+02'::timetz = '08:00+00'::timetz, '10:00+02'::timetz < '08:00+00'::timetz,
    '00:00+14'::timetz < '00:00+00'::timetz, '10:00+02'::timetz <> '08:00+00'::timetz;
SELECT '10:00+02'::timetz, '10:00:00.5-03:30'::timetz, '10:00+0530'::timetz, '1:45 pm UTC'::timetz,
    '10:00 PST'::timetz, '24:00:00-01'::timetz, '23:59:59.999999+14'::timetz, 'allballs'::timetz,
    '10:00:00+05:30:15'::timetz, '2024-07-01 10:00 Europe/Berlin'::timetz;
SELECT CAST('10:00' AS time with time zone), '10:00:00.123456+02'::timetz(2),
    '23:59:59.9+02'::time(0) with time zone, '10:00-03'::timetz::time, '10:00-03'::timetz::text,
    '10:30'::time::timetz, '2024-01-01 10:00+05'::timestamptz::timetz;
CREATE TABLE shifts (id int PRIMARY KEY, at timetz, plain time with time zone);
INSERT INTO shifts VALUES (1, '10:00+02', '10:00'), (2, '09:00+00', NULL), (3, '08:00+00', '8:00'),
    (4, '10:00:00+02', NULL), (5, '12:30-03', '12:30-03'), (6, NULL, NULL), (7, '00:00+14', NULL),
    (8, '23:59:59.5-12', NULL);
SELECT id, at FROM shifts ORDER BY at, id;
SELECT id, at FROM shifts ORDER BY at DESC NULLS LAST, id;
SELECT count(DISTINCT at), count(*), min(at), max(at) FROM shifts;
SELECT id, at + INTERVAL '1 hour' FROM shifts ORDER BY at + INTERVAL '1 hour', id;
SELECT min(at + INTERVAL '1 minute'), max(at - INTERVAL '1 minute') FROM shifts;
SELECT id, rank() OVER (ORDER BY at) FROM shifts ORDER BY id;
SELECT DISTINCT at FROM shifts ORDER BY at;
SELECT at, count(*) FROM shifts GROUP BY at ORDER BY at;
SELECT id FROM shifts WHERE at > '09:30+00' ORDER BY id;
SELECT id FROM shifts WHERE at = '08:00:00+00'::timetz OR at IN ('10:00+02', '12:30:00-03') ORDER BY id;
SELECT id FROM shifts WHERE at BETWEEN '07:00+00' AND '09:00+00' ORDER BY id;
SELECT a.id, b.id FROM shifts a JOIN shifts b ON a.at = b.at AND a.id < b.id ORDER BY 1, 2;
SELECT a.id, b.id FROM shifts a JOIN shifts b ON a.at < b.at WHERE a.id = 3 ORDER BY 2;
SELECT id, extract(hour FROM at), extract(minute FROM at), extract(second FROM at),
    extract(timezone FROM at), extract(timezone_hour FROM at), extract(timezone_minute FROM at),
    extract(epoch FROM at) FROM shifts ORDER BY id;
SELECT extract(timezone_minute FROM '10:00-05:30'::timetz), date_part('hour', '10:00+02'::timetz),
    extract(milliseconds FROM '10:00:01.5+02'::timetz), extract(epoch FROM '10:00:01.5-02'::timetz);
SELECT pg_typeof(at), pg_typeof(plain), at::text FROM shifts WHERE id = 1;
SELECT id, plain FROM shifts WHERE plain IS NOT NULL ORDER BY plain;
CREATE TABLE slots (at timetz UNIQUE, label text);
INSERT INTO slots VALUES ('10:00+02', 'a'), ('08:00+00', 'b'), ('10:00:00-00', 'c');
SELECT label, at FROM slots ORDER BY at;
SET TIME ZONE 'Asia/Kolkata';
SELECT '10:00'::timetz, '10:00'::timetz = '04:30+00'::timetz, '10:30'::time::timetz,
    '2024-01-01 10:00+00'::timestamptz::timetz;
INSERT INTO shifts VALUES (9, '04:30', NULL);
SELECT id, at FROM shifts WHERE id = 9;
SET TIME ZONE 'America/New_York';
SELECT '2024-07-01 10:00'::timetz, '2024-01-01 10:00'::timetz;
EOF
)

errors=$(cat <<'EOF'
\set VERBOSITY sqlstate
SELECT 'noon'::timetz;
SELECT '25:00+02'::timetz;
SELECT '10:00+16'::timetz;
SELECT '10:00 Europe/Berlin'::timetz;
SELECT '10:00 xyz'::timetz;
SELECT extract(day FROM '10:00+02'::timetz);
INSERT INTO slots VALUES ('10:00:00+02', 'again');
INSERT INTO slots VALUES ('later', 'never');
SELECT label FROM slots ORDER BY label;
EOF
)

for part in values errors; do
    for side in ours theirs; do
        stop=1
        [[ $part == errors ]] && stop=0
        $side -X -q -A -t -v ON_ERROR_STOP=$stop -f - <<<"${!part}" 2>&1 |
            sed -e 's/^psql:<stdin>:[0-9]*: //' >"$WORK/$part.$side" ||
            fail "$side: $(tail -3 "$WORK/$part.$side")"
    done
    diff "$WORK/$part.theirs" "$WORK/$part.ours" || fail "psql answers on $part differ"
done

# Binary parameters and cells: eight bytes of microseconds, four of the zone west of UTC.
binary=$(dirname "$0")/timetz_binary.py
python3 "$binary" "host=127.0.0.1 port=$port user=admin password=secret dbname=kivdb sslmode=disable" \
    >"$WORK/binary.ours" 2>&1 || fail "binary: $(cat "$WORK/binary.ours")"
python3 "$binary" "host=127.0.0.1 port=$PG_PORT user=postgres dbname=kivdb" >"$WORK/binary.theirs" 2>&1 ||
    fail "binary against PostgreSQL: $(cat "$WORK/binary.theirs")"
diff "$WORK/binary.theirs" "$WORK/binary.ours" || fail "binary answers differ"

# Every value, with its offset, over a replay of the log, a checkpoint and a clean stop.
q() { ours -X -At -v ON_ERROR_STOP=1 -c "$1"; }
kept=$(q "SELECT id, at, plain FROM shifts ORDER BY id")
[[ $kept == *"9|04:30:00+05:30|"* ]] || fail "the session's offset was not kept: $kept"
check_kept() {
    [[ $(q "SELECT id, at, plain FROM shifts ORDER BY id") == "$kept" ]] || fail "shifts after $1"
    [[ $(q "SELECT count(DISTINCT at), max(at), pg_typeof(min(at)) FROM shifts") == \
        "7|23:59:59.5-12|time with time zone" ]] || fail "shifts compare after $1"
    [[ $(q "SELECT string_agg(label, ',' ORDER BY at) FROM slots") == "a,b,c" ]] ||
        fail "slots after $1"
    [[ $(q "INSERT INTO slots VALUES ('08:00:00+00', 'dup')" 2>&1) == *"duplicate key"* ]] ||
        fail "the unique key was lost after $1"
}
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server timetz
check_kept "kill -9"
# Writes past the checkpoint interval: the shifts are then read back from a checkpoint.
checkpoint="$WORK/timetz-data/kivdb.checkpoint"
stamp() { stat -c %y "$checkpoint" 2>/dev/null || echo none; }
earlier=$(stamp)
q "CREATE TABLE pad (n int)" >/dev/null
for n in $(seq 1 25); do echo "INSERT INTO pad VALUES ($n);"; done | ours -X -q -v ON_ERROR_STOP=1 -f - ||
    fail "writes past the checkpoint interval"
new_checkpoint() { [[ $(stamp) != "$earlier" ]]; }
retry_until "no checkpoint" new_checkpoint
kill -KILL "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server timetz
check_kept "a checkpoint and kill -9"
q "INSERT INTO shifts VALUES (10, '11:11:11.111111-09:30', '00:00+00')" >/dev/null
kept=$(q "SELECT id, at, plain FROM shifts ORDER BY id")
kill -TERM "$LAST_PID"
wait "$LAST_PID" 2>/dev/null || true
start_server timetz
[[ $(q "SELECT id, at, plain FROM shifts ORDER BY id") == "$kept" ]] || fail "shifts after SIGTERM"
[[ $(q "SELECT at FROM shifts WHERE id = 10") == "11:11:11.111111-09:30" ]] || fail "row 10"
echo "ok"
