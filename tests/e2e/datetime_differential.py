"""Runs date and time statements on QorkivDB and PostgreSQL 15 (both starting in UTC; some cases
set a session zone first) through psql: each answer must be the same text byte for byte, or both
must refuse with the same SQLSTATE and message."""
import sys

from psql_peers import run_cases

SETUP = """DROP TABLE IF EXISTS ev;
CREATE TABLE ev (id INTEGER PRIMARY KEY, ts TIMESTAMP, tz TIMESTAMPTZ, iv INTERVAL);
INSERT INTO ev VALUES (1, '2024-05-01 13:45:06.123456', '2024-05-01 13:45:06.123456+02', '1.5 seconds'),
  (2, '2024-05-01 13:45:06', '2024-05-01 11:45:06.123456+00', '1 day 02:03:04.000005'),
  (3, '1999-12-31 23:59:59.999999', '2024-03-01 08:00+00', '-3 hours'),
  (4, '2024-05-01 13:45:06.1234565', '2024-05-01 13:45:06.5-05:30', '00:00:00.000001'),
  (5, NULL, NULL, NULL);
DROP TABLE IF EXISTS spans;
CREATE TABLE spans (id INTEGER PRIMARY KEY, v INTERVAL, ts3 TIMESTAMP(3), tz0 TIMESTAMPTZ(0), iv2 INTERVAL(2));
INSERT INTO spans VALUES (1, '1 mon', '2024-01-01 10:00:00.12345', '2024-01-01 10:00:00.5+00', '1 day 00:00:01.125'),
  (2, '30 days', '1960-01-01 10:00:00.0005', '1960-01-01 10:00:00.5+00', '-1.125 sec'),
  (3, '90061 secs', '2024-01-01 10:00:00.9995', '2024-12-31 23:59:59.6+00', '1.005 sec'),
  (4, '1 year -2 days +03:00', NULL, NULL, '1 mon 0.004 sec'),
  (5, '720 hours', '2024-02-29 23:59:59.9999', '2024-02-29 23:59:59.4999+00', '-2 days +00:00:00.995');
DROP TABLE IF EXISTS clock;
CREATE TABLE clock (id INTEGER PRIMARY KEY, t TIME, t0 TIME(0), t3 TIME(3) WITHOUT TIME ZONE);
INSERT INTO clock VALUES (1, '13:45:06.123456', '13:45:06.5', '13:45:06.1235'),
  (2, '1:45 pm', '23:59:59.9', '00:00:00.0005'),
  (3, '24:00:00', '00:00', '12:00:00.9999'),
  (4, '00:00:00.000001', NULL, '23:59:59.9996'),
  (5, NULL, '1345', 'allballs');"""

CASES = [
    # Stored values keep their microseconds and read back in PostgreSQL's form.
    "SELECT id, ts, tz, iv FROM ev ORDER BY id",
    "SELECT id FROM ev WHERE ts > '2024-05-01 13:45:06' ORDER BY id",
    "SELECT id FROM ev WHERE ts = '2024-05-01 13:45:06.123456'",
    "SELECT id FROM ev ORDER BY tz DESC, id",
    "SELECT id FROM ev ORDER BY ts NULLS FIRST, id",
    "SELECT id, tz FROM ev WHERE tz = '2024-05-01 13:45:06.123456+02'",
    "SELECT min(ts), max(ts), min(tz), max(tz) FROM ev",
    # Literals and casts.
    "SELECT TIMESTAMP '2024-05-01 13:45:06.123456', '2024-05-01 13:45:06.5'::timestamp",
    "SELECT '2024-05-01 13:45:06.123456+00'::timestamptz, '2024-05-01T13:45:06Z'::timestamptz",
    "SELECT '2024-05-01 12:00+02'::timestamptz, '2024-05-01 12:00-05:30'::timestamptz",
    "SELECT CASE WHEN '2024-05-01 12:00+02'::timestamptz = '2024-05-01 10:00+00'::timestamptz THEN 'same' END",
    "SELECT '2024-05-01 12:00+02'::timestamp",
    "SELECT '2024-05-01 13:45:06.9999999'::timestamp",
    "SELECT '2024-02-30 10:00'::timestamp",
    "SELECT INTERVAL '1.5 seconds', INTERVAL '1 day 02:03:04.000005', INTERVAL '-3 hours'",
    "SELECT INTERVAL '1 month', INTERVAL '14 months', INTERVAL '1.5 months', INTERVAL '25 hours'",
    "SELECT INTERVAL '2 days 3 hours ago', INTERVAL '0.000001 sec', INTERVAL '90 min'",
    "SELECT (5 || ' hours')::interval, '1 day'::interval",
    # Arithmetic.
    "SELECT TIMESTAMPTZ '2024-03-01 08:00+00' + (5 || ' hours')::interval",
    "SELECT TIMESTAMPTZ '2024-03-01 08:00+00' + 5 * INTERVAL '1 hour'",
    "SELECT TIMESTAMPTZ '2024-03-01 13:00+00' - TIMESTAMPTZ '2024-03-01 08:00+00'",
    "SELECT TIMESTAMPTZ '2024-03-02 13:00:00.5+00' - TIMESTAMPTZ '2024-03-01 08:00+02'",
    "SELECT DATE '2024-01-31' + INTERVAL '1 month', DATE '2023-01-31' + INTERVAL '1 month'",
    "SELECT TIMESTAMP '2024-05-01 13:45:06.123456' + INTERVAL '0.000001 sec'",
    "SELECT TIMESTAMP '2024-05-01 13:45:06.123456' - INTERVAL '1 day 00:00:00.5'",
    "SELECT TIMESTAMP '2024-03-31 10:00' - INTERVAL '1 month', TIMESTAMP '2024-01-01' + INTERVAL '1 year 2 mons'",
    "SELECT TIMESTAMP '2024-05-01 13:45:06.5' - TIMESTAMP '2024-04-30 14:00'",
    "SELECT INTERVAL '1 hour' * 2.5, INTERVAL '1 day' / 3, INTERVAL '1 month' * 1.5",
    "SELECT INTERVAL '1 hour' + INTERVAL '30 min 0.25 sec', INTERVAL '1 day' - INTERVAL '25 hours'",
    "SELECT INTERVAL '1 hour' / 0",
    "SELECT id, ts + iv, tz - iv FROM ev ORDER BY id",
    "SELECT id, tz - TIMESTAMPTZ '2024-05-01 00:00+00' FROM ev ORDER BY id",
    # Functions.
    "SELECT pg_typeof(now()), pg_typeof(current_timestamp), pg_typeof(localtimestamp)",
    "SELECT CASE WHEN now()::date = current_date THEN 'today' END",
    "SELECT extract(epoch FROM TIMESTAMPTZ '2024-05-01 13:45:06.123456+00')",
    "SELECT extract(epoch FROM TIMESTAMP '2024-05-01 13:45:06'), extract(second FROM TIMESTAMP '2024-05-01 13:45:06.5')",
    "SELECT extract(millisecond FROM TIMESTAMP '2024-05-01 13:45:06.5'), extract(microsecond FROM TIMESTAMP '2024-05-01 13:45:06.000123')",
    "SELECT extract(epoch FROM INTERVAL '1 day 00:00:01.5'), extract(hour FROM INTERVAL '26 hours')",
    "SELECT date_part('epoch', TIMESTAMP '2024-05-01 13:45:06.25'), date_part('second', TIMESTAMP '2024-05-01 13:45:06.25')",
    "SELECT date_trunc('second', TIMESTAMP '2024-05-01 13:45:06.987654'), date_trunc('milliseconds', TIMESTAMP '2024-05-01 13:45:06.987654')",
    "SELECT date_trunc('hour', TIMESTAMPTZ '2024-05-01 13:45:06.5+00'), date_trunc('month', TIMESTAMP '2024-05-17 13:45:06.5')",
    "SELECT age(TIMESTAMP '2024-05-01 13:45:06.5', TIMESTAMP '2024-01-31 14:00')",
    "SELECT age(TIMESTAMP '2020-01-01', TIMESTAMP '2024-03-15 00:00:00.25')",
    "SELECT to_char(TIMESTAMP '2024-05-01 13:45:06.123456', 'YYYY-MM-DD HH24:MI:SS.US'), to_char(TIMESTAMP '2024-05-01 13:45:06.123456', 'SS.MS')",
    "SELECT id, to_char(ts, 'HH24:MI:SS.US') FROM ev ORDER BY id",
    "SELECT justify_interval(INTERVAL '45 days 36:00:00'), justify_interval(INTERVAL '-1 mon 2 days -50:00:00'), justify_hours(INTERVAL '-1 day 30:00:00')",
    # Writes with time values, then reads.
    "UPDATE ev SET ts = ts + INTERVAL '0.5 sec' WHERE id = 2",
    "SELECT ts FROM ev WHERE id = 2",
    "INSERT INTO ev (id, tz) VALUES (10, '2024-12-31 23:59:59.999999-01')",
    "SELECT tz FROM ev WHERE id = 10",
    "INSERT INTO ev (id, ts) VALUES (11, '2024-13-01 00:00')",
    # A quoted text beside an interval is interval input, also one that reads as a date; clock
    # calls in row statements keep their own types and arithmetic.
    "SELECT '2024-01-31' + INTERVAL '1 day'",
    "SELECT INTERVAL '1 day' + '2024-01-01'",
    "SELECT TIMESTAMPTZ '2024-01-01 00:00+00' + '1 hour', '1 day 2 hours' + TIMESTAMP '2024-01-01 00:00', TIME '10:00' + '90 min'",
    "SELECT pg_typeof(TIMESTAMP '2024-01-01' + '1 day'), pg_typeof('1 hour' + TIME '10:00'), pg_typeof(now() + '1 hour')",
    "SELECT TIMESTAMPTZ '2024-01-01 00:00+00' + 'x'",
    "INSERT INTO ev VALUES (14, NULL, now() + '1 hour', NULL) RETURNING id, tz - now(); DELETE FROM ev WHERE id = 14",
    "INSERT INTO ev VALUES (13, localtimestamp, now() + INTERVAL '1 day', now() + INTERVAL '1 day' - now()) RETURNING id, iv, pg_typeof(now()), pg_typeof(current_date), pg_typeof(localtimestamp), pg_typeof(localtime), pg_typeof(current_time)",
    "UPDATE ev SET iv = current_date + INTERVAL '36 hours' - current_date::timestamp, ts = localtimestamp - INTERVAL '1 hour', tz = now() + INTERVAL '2 days' WHERE id = 13 RETURNING iv, ts < localtimestamp, tz - INTERVAL '2 days' = now()",
    "DELETE FROM ev WHERE id = 13 AND tz > now() + INTERVAL '23 hours' RETURNING id, date_trunc('day', tz) - INTERVAL '2 days' = current_date",
    # Intervals keep months, days and microseconds apart, and compare, sort and group by span.
    "SELECT id, v FROM spans ORDER BY id",
    "SELECT id FROM spans ORDER BY v, id",
    "SELECT id FROM spans WHERE v = INTERVAL '1 mon' ORDER BY id",
    "SELECT count(*) FROM spans GROUP BY v ORDER BY 1",
    "SELECT count(DISTINCT v), max(v), min(v) FROM spans",
    "SELECT CASE WHEN INTERVAL '1 mon' = INTERVAL '30 days' AND INTERVAL '1 day' = INTERVAL '24 hours' AND INTERVAL '1 mon' < INTERVAL '31 days' THEN 'span' END",
    "SELECT id, TIMESTAMP '2024-01-31 12:00' + v, DATE '2024-01-31' - v FROM spans ORDER BY id",
    "SELECT id, v * 2, v / 7, v * 0.5, -v FROM spans ORDER BY id",
    "SELECT INTERVAL '1 mon 3 days 00:00:01.5' / 7, INTERVAL '1 mon 3 days 00:00:01.5' * 0.3, INTERVAL '-1 mon 3 days -01:00' * 1.7",
    "SELECT INTERVAL '1 year' / 11, INTERVAL '1 mon' * 0.33333333, INTERVAL '5 days' / 3",
    "SELECT id, v + INTERVAL '1 mon 1 day', v - INTERVAL '25 hours' FROM spans ORDER BY id",
    "SELECT id, extract(month FROM v), extract(day FROM v), extract(hour FROM v), extract(epoch FROM v) FROM spans ORDER BY id",
    "SELECT id, date_part('day', v), date_part('year', v) FROM spans ORDER BY id",
    "SELECT id, justify_days(v), justify_hours(v), justify_interval(v) FROM spans ORDER BY id",
    "SELECT TIMESTAMP '2024-03-01' - TIMESTAMP '2024-01-01 00:00:00.5', age(TIMESTAMP '2024-03-31', TIMESTAMP '2024-01-31 12:00')",
    "SELECT INTERVAL '1 mon -1 day', INTERVAL '-1 mon 1 day', INTERVAL '1 year 13 months', INTERVAL '100000 hours'",
    "UPDATE spans SET v = v + INTERVAL '1 mon' WHERE id = 3",
    "SELECT v FROM spans WHERE id = 3",
    # Out of range.
    "SELECT INTERVAL '3000000000 days'",
    "SELECT INTERVAL '2147483647 months' + INTERVAL '1 mon'",
    "SELECT INTERVAL '1 day' * 1e10",
    "INSERT INTO spans (id, v) VALUES (9, '2147483648 months')",
    # Operators PostgreSQL does not have.
    "SELECT 5 + INTERVAL '1 day'",
    "SELECT INTERVAL '1 day' + 5",
    "SELECT 5 - INTERVAL '1 day'",
    "SELECT INTERVAL '1 day' * INTERVAL '1 day'",
    "SELECT TIMESTAMP '2024-01-01' + 5",
    "SELECT TIMESTAMPTZ '2024-01-01 00:00+00' - 1",
    "SELECT DATE '2024-01-01' * 2",
    "SELECT DATE '2024-01-01' + 1.5",
    "SELECT 5 - DATE '2024-01-01'",
    "SELECT TIMESTAMP '2024-01-01' + TIMESTAMP '2024-01-01'",
    # Declared fractional digits: values rounded as stored, the modifier announced.
    "SELECT id, ts3, tz0, iv2 FROM spans ORDER BY id",
    "UPDATE spans SET ts3 = ts3 + INTERVAL '0.0006 sec', iv2 = iv2 * 3 WHERE id = 1",
    "SELECT ts3, iv2 FROM spans WHERE id = 1",
    "SELECT attname, atttypmod, format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = 'spans'::regclass AND attnum > 0 ORDER BY attnum",
    "SELECT column_name, datetime_precision FROM information_schema.columns WHERE table_name = 'spans' ORDER BY ordinal_position",
    "\\d spans",
    # TIME keeps microseconds, reads PostgreSQL's input forms and refuses what it refuses.
    "SELECT id, t, t0, t3 FROM clock ORDER BY id",
    "SELECT id FROM clock ORDER BY t NULLS FIRST, id",
    "SELECT id FROM clock WHERE t > '13:00' ORDER BY id",
    "SELECT id FROM clock WHERE t = '13:45:06.123456'",
    "SELECT min(t), max(t), count(DISTINCT t) FROM clock",
    "SELECT TIME '13:45', '13:45:06.1234565'::time, '1:45 pm'::time, '24:00:00'::time, '23:59:60'::time, 'allballs'::time, '134506'::time",
    "SELECT '2024-01-01 13:45:06.5'::time, '13:45+02'::time, '12:30 am'::time, '13:45:06.125'::time(2), '23:59:59.95'::time(1)",
    "SELECT '25:00'::time",
    "SELECT 'abc'::time",
    "SELECT '13:00 pm'::time",
    "SELECT '24:00:01'::time",
    "INSERT INTO clock (id, t) VALUES (9, '13:60')",
    "INSERT INTO clock (id, t) VALUES (9, '1:2:3 xyz')",
    "SELECT (TIMESTAMP '2024-05-01 13:45:06.123456')::time, (TIMESTAMPTZ '2024-05-01 13:45:06+00')::time, (INTERVAL '26:30:15.5')::time, (INTERVAL '-1 hour')::time",
    "SELECT (TIME '13:45:06.5')::interval, (TIME '13:45')::text, CAST('13:45' AS time)",
    "SELECT TIME '23:30' + INTERVAL '1 hour', TIME '00:30' - INTERVAL '1 hour', INTERVAL '90 min' + TIME '23:00', TIME '10:00' + INTERVAL '1 mon 1 day 2 hours'",
    "SELECT TIME '13:45' - TIME '10:00:00.5', TIME '10:00' - TIME '13:45', TIME '24:00' - TIME '00:00'",
    "SELECT DATE '2024-05-01' + TIME '13:45:06.5', TIME '13:45' + DATE '2024-05-01', DATE '2024-05-01' - TIME '01:00'",
    "SELECT id, t + INTERVAL '10 hours 0.5 sec', t - t3 FROM clock ORDER BY id",
    "SELECT TIME '13:45' + 5",
    "SELECT extract(hour FROM TIME '13:45:06.5'), extract(second FROM TIME '13:45:06.5'), extract(epoch FROM TIME '13:45:06.5'), extract(millisecond FROM TIME '13:45:06.5')",
    "SELECT date_part('minute', TIME '13:45:06.5'), date_part('microseconds', TIME '13:45:06.5')",
    "SELECT extract(day FROM TIME '13:45')",
    "SELECT date_trunc('hour', TIME '13:45:06.5'), date_trunc('minute', TIME '13:45:06.5')",
    "SELECT to_char(TIME '13:45:06.123456', 'HH24:MI:SS.US'), to_char(TIME '13:45:06', 'HH12:MI AM')",
    "SELECT pg_typeof(TIME '13:45'), pg_typeof(localtime), pg_typeof(now()::time)",
    "SELECT CASE WHEN abs(extract(epoch FROM now()::time - localtime)) < 5 THEN 'now' END",
    "UPDATE clock SET t = t + INTERVAL '12 hours', t0 = '10:00:00.5' WHERE id = 1",
    "SELECT t, t0 FROM clock WHERE id = 1",
    "SELECT attname, atttypmod, format_type(atttypid, atttypmod) FROM pg_attribute WHERE attrelid = 'clock'::regclass AND attnum > 0 ORDER BY attnum",
    "SELECT column_name, udt_name, datetime_precision FROM information_schema.columns WHERE table_name = 'clock' ORDER BY ordinal_position",
    "\\d clock",
    # A typed literal followed by a cast casts the typed value.
    "SELECT TIMESTAMP '2024-05-01 13:45:06.5'::time, TIMESTAMPTZ '2024-05-01 13:45:06.5+00'::date, DATE '2024-05-01'::timestamp, TIME '13:45'::interval, INTERVAL '26 hours'::text, NUMERIC '1.50'::text, TIMESTAMP '2024-05-01 13:45'::time::text",
    "SELECT pg_typeof(TIMESTAMP '2024-05-01'::time), pg_typeof(DATE '2024-05-01' + 1), pg_typeof(DATE '2024-05-01' - DATE '2024-01-01'), pg_typeof(TIME '10:00' + INTERVAL '1 hour'), pg_typeof(date_trunc('hour', TIMESTAMP '2024-05-01 10:00')), pg_typeof(greatest(1, 2.5)), pg_typeof(round(2.5::float8))",
    # Inside larger expressions a quoted literal is read in the type it meets, never as text.
    "SELECT id, CASE WHEN t < '9:00' THEN 'early' ELSE 'late' END, greatest(t, '9:00'), least(t, '9:00'), coalesce(t, '7:00') FROM clock ORDER BY id",
    "SELECT id FROM clock WHERE t + INTERVAL '1 hour' > '10:00' ORDER BY id",
    "SELECT id FROM clock WHERE t BETWEEN '9:00' AND '17:30' OR t IN ('0:00:00.000001') ORDER BY id",
    "SELECT id FROM clock ORDER BY CASE WHEN id > 2 THEN t ELSE '9:00' END, id",
    "SELECT id FROM clock WHERE t - INTERVAL '1 hour' = ANY (ARRAY[TIME '12:45', '23:00']) ORDER BY id",
    "SELECT CASE WHEN DATE '2024-05-01' = '2024-5-1' THEN 'same' ELSE 'differ' END, CASE WHEN TIMESTAMP '2024-05-01 09:00' < '2024-5-1 10:00' THEN 'before' ELSE 'after' END, CASE WHEN INTERVAL '2 days' = '1 day 24 hours' THEN 'same' END, CASE WHEN NUMERIC '1.5' = '1.50' THEN 'same' END",
    "SELECT id FROM ev WHERE ts::date IN ('2024-5-1') ORDER BY id",
    "SELECT id FROM ev WHERE ts - INTERVAL '1 hour' BETWEEN '2024-5-1' AND '2024-5-1 13:00' ORDER BY id",
    "SELECT id FROM ev WHERE tz + INTERVAL '0 sec' > '2024-5-1 11:50+00' ORDER BY id",
    "SELECT id, greatest(ts, '2024-5-1 13:45:06.2'), least(tz, '2024-5-1 12:00+00') FROM ev ORDER BY id",
    "SELECT id FROM ev WHERE iv * 1 > '1 day 30 minutes' ORDER BY id",
    # A literal the type cannot read is refused, in a plain WHERE and inside expressions.
    "SELECT id FROM clock WHERE t = '25:00'",
    "SELECT id FROM clock WHERE t < 'abc'",
    "SELECT id FROM clock WHERE t BETWEEN '9:00' AND '24:00:01'",
    "SELECT id FROM clock WHERE t + INTERVAL '1 hour' > '25:00'",
    "SELECT id FROM ev WHERE ts::date = '2024-13-01'",
    "SELECT id FROM ev WHERE ts = 'soon'",
    # SUM and AVG of intervals: each field summed; the average spills fractions downwards.
    "SELECT sum(v), avg(v) FROM spans",
    "SELECT sum(iv), avg(iv) FROM ev",
    "SELECT sum(v), avg(v) FROM spans WHERE id > 100",
    "SELECT id % 2, sum(v), avg(v) FROM spans GROUP BY id % 2 ORDER BY 1",
    "SELECT avg(v * 7), sum(v - INTERVAL '1 day') FROM spans",
]

# The session's zone: each case sets it first, in the same psql call.
BERLIN = "SET timezone = 'Europe/Berlin'; "
ZONE_CASES = [
    BERLIN + "SELECT id, tz FROM ev ORDER BY id",
    BERLIN + "SHOW timezone; SELECT current_setting('TimeZone')",
    BERLIN + "SELECT TIMESTAMPTZ '2024-01-15 12:00', '2024-07-15 12:00'::timestamptz",
    # A spring-forward gap and a fall-back repeat, in Berlin and New York.
    BERLIN + "SELECT '2024-03-31 02:30'::timestamptz, '2024-10-27 02:30'::timestamptz",
    "SET TIME ZONE 'America/New_York'; SELECT '2024-03-10 02:30'::timestamptz, '2024-11-03 01:30'::timestamptz",
    BERLIN + "SELECT '2024-05-01 23:30+00'::timestamptz::date, '2024-05-01 23:30+00'::timestamptz::timestamp, CAST('2024-05-01'::date AS timestamptz)",
    BERLIN + "SELECT '2024-05-01 12:00'::timestamp::timestamptz, date_trunc('day', '2024-03-31 12:00+00'::timestamptz)",
    BERLIN + "SELECT '2024-03-30 12:00'::timestamptz + INTERVAL '1 day', '2024-03-30 12:00'::timestamptz + INTERVAL '24 hours'",
    BERLIN + "SELECT extract(hour FROM '2024-05-01 23:30+00'::timestamptz), extract(day FROM '2024-05-01 23:30+00'::timestamptz)",
    BERLIN + "SELECT extract(epoch FROM '2024-05-01 12:00'::timestamptz)",
    BERLIN + "SELECT CASE WHEN now()::date = current_date THEN 'today' END",
    BERLIN + "SELECT CASE WHEN TIMESTAMP '2024-05-02 01:00' = TIMESTAMPTZ '2024-05-01 23:00+00' THEN 'same' ELSE 'differ' END",
    BERLIN + "SELECT id FROM ev WHERE tz > '2024-05-01 13:45' ORDER BY id",
    # Zones written in the text: names, abbreviations, offsets.
    BERLIN + "SELECT '2024-05-01 12:00 America/New_York'::timestamptz, '2024-05-01 12:00 EST'::timestamptz, '2024-05-01 12:00 CEST'::timestamptz",
    "SELECT '2024-05-01 12:00 PST'::timestamptz, '2024-05-01T12:00Z'::timestamptz, '2024-05-01 12:00 GMT'::timestamptz",
    "SELECT '2024-05-01 12:00 Nowhere/Land'::timestamptz",
    # AT TIME ZONE both ways and timezone().
    BERLIN + "SELECT TIMESTAMP '2024-05-01 12:00' AT TIME ZONE 'UTC', TIMESTAMPTZ '2024-05-01 12:00+00' AT TIME ZONE 'UTC'",
    BERLIN + "SELECT TIMESTAMPTZ '2024-05-01 12:00+00' AT TIME ZONE 'America/New_York', timezone('Asia/Tokyo', TIMESTAMPTZ '2024-05-01 12:00+00')",
    BERLIN + "SELECT TIMESTAMP '2024-05-01 12:00' AT TIME ZONE INTERVAL '+05:30', TIMESTAMP '2024-05-01 12:00' AT TIME ZONE 'est'",
    "SELECT id, tz AT TIME ZONE 'Asia/Kolkata' FROM ev ORDER BY id",
    "SELECT TIMESTAMP '2024-05-01 12:00' AT TIME ZONE 'Nowhere/Land'",
    # Offsets as the zone, with minutes and historical seconds.
    "SET timezone = 'Asia/Kolkata'; SELECT tz FROM ev WHERE id = 1",
    "SET timezone = 'Europe/Amsterdam'; SELECT TIMESTAMPTZ '1900-01-01 00:00'",
    "SET TIME ZONE -5; SHOW TIME ZONE; SELECT TIMESTAMPTZ '2024-05-01 12:00+00'",
    "SET TIME ZONE INTERVAL '+02:00' HOUR TO MINUTE; SHOW timezone; SELECT TIMESTAMPTZ '2024-05-01 12:00+00'",
    "SET timezone = 'europe/berlin'; SHOW timezone",
    "SELECT set_config('TimeZone', 'Asia/Tokyo', false); SELECT TIMESTAMPTZ '2024-05-01 12:00+00'",
    # Refusals change nothing; a rolled back SET is undone.
    BERLIN + "SET timezone TO 'Mars/Olympus'",
    "BEGIN; SET timezone = 'Asia/Tokyo'; ROLLBACK; SELECT TIMESTAMPTZ '2024-05-01 12:00+00'",
    BERLIN + "BEGIN; SET LOCAL timezone = 'Asia/Tokyo'; SHOW timezone; COMMIT; SHOW timezone",
    BERLIN + "SELECT ('2024-05-01 22:30:00.5+00'::timestamptz)::time",
    # The zone's fields: to_char's TZ, tz, OF, TZH and TZM, and extract's timezone fields.
    BERLIN + "SELECT to_char(TIMESTAMPTZ '2024-05-01 12:00+00', 'YYYY-MM-DD HH24:MI TZ tz OF TZH:TZM'), to_char(TIMESTAMPTZ '2024-01-01 12:00+00', 'TZ OF')",
    "SET timezone = 'Asia/Kolkata'; SELECT to_char(TIMESTAMPTZ '2024-05-01 12:00+00', 'TZ OF TZH TZM'), extract(timezone FROM TIMESTAMPTZ '2024-05-01 12:00+00'), extract(timezone_hour FROM TIMESTAMPTZ '2024-05-01 12:00+00'), extract(timezone_minute FROM TIMESTAMPTZ '2024-05-01 12:00+00'), date_part('timezone', TIMESTAMPTZ '2024-05-01 12:00+00')",
    "SET timezone = 'America/St_Johns'; SELECT to_char(TIMESTAMPTZ '2024-05-01 12:00+00', 'TZ OF TZH TZM'), extract(timezone FROM TIMESTAMPTZ '2024-05-01 12:00+00'), extract(timezone_hour FROM TIMESTAMPTZ '2024-05-01 12:00+00'), extract(timezone_minute FROM TIMESTAMPTZ '2024-05-01 12:00+00')",
    "SET TIME ZONE 'America/Sao_Paulo'; SELECT to_char(TIMESTAMPTZ '2024-05-01 12:00+00', 'TZ|OF|tz'), to_char(TIMESTAMP '2024-05-01 12:00', 'TZ|OF|tz')",
    "SET TIME ZONE -5; SELECT to_char(TIMESTAMPTZ '2024-05-01 12:00+00', 'TZ|OF|tz'), extract(timezone_hour FROM TIMESTAMPTZ '2024-05-01 12:00+00')",
    "SELECT id, to_char(tz, 'HH24:MI TZ OF'), extract(timezone FROM tz) FROM ev ORDER BY id",
    "SELECT extract(timezone FROM TIMESTAMP '2024-05-01 12:00')",
    # A write under a zone, read back in UTC.
    BERLIN + "INSERT INTO ev (id, tz) VALUES (12, '2024-07-01 12:00'); SET timezone = 'UTC'; SELECT tz FROM ev WHERE id = 12",
]


if __name__ == "__main__":
    sys.exit(run_cases(sys.argv, SETUP, CASES + ZONE_CASES))
