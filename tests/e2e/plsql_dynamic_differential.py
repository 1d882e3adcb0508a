"""Runs PL/pgSQL functions that build SQL at run time and walk cursors on QorkivDB and
PostgreSQL 15 through psql, the same function texts on both: EXECUTE of a variable, a format()
call or a concatenation, with USING values of many types bound as typed parameters (numeric,
interval, date, arrays, NULL, texts holding quotes, ';' and '$1'), INTO [STRICT], writes through
EXECUTE, and cursor loops (bound, with parameters, unbound, OPEN FOR EXECUTE,
FOR r IN cursor, FETCH directions and MOVE), with FOUND after each step. Each answer must be the
same text, or both must refuse with the same SQLSTATE and message."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from psql_peers import run_cases  # noqa: E402

SETUP = r"""
CREATE TABLE dq (id int, v text, n numeric(8,2), d date);
INSERT INTO dq VALUES (1, 'a', 1.50, '2024-01-31'), (2, 'it''s', 2.25, '2024-02-29'),
  (3, 'c', NULL, NULL), (4, NULL, -7.50, '2023-12-31');
CREATE TABLE dw (k int, t text);
CREATE FUNCTION yn(b boolean) RETURNS text LANGUAGE plpgsql AS $$
BEGIN IF b THEN RETURN 'true'; END IF; RETURN 'false'; END $$;

CREATE FUNCTION dx_num(q text, a numeric) RETURNS text LANGUAGE plpgsql AS $$
DECLARE r text; BEGIN EXECUTE q INTO r USING a; RETURN r; END $$;
CREATE FUNCTION dx_int(q text, a int) RETURNS text LANGUAGE plpgsql AS $$
DECLARE r text; BEGIN EXECUTE q INTO r USING a; RETURN r; END $$;
CREATE FUNCTION dx_text(q text, a text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE r text; BEGIN EXECUTE q INTO r USING a; RETURN r; END $$;
CREATE FUNCTION dx_date(q text, a date) RETURNS text LANGUAGE plpgsql AS $$
DECLARE r text; BEGIN EXECUTE q INTO r USING a; RETURN r; END $$;
CREATE FUNCTION dx_interval(q text, a interval) RETURNS text LANGUAGE plpgsql AS $$
DECLARE r text; BEGIN EXECUTE q INTO r USING a; RETURN r; END $$;
CREATE FUNCTION dx_arr(q text, a int[]) RETURNS text LANGUAGE plpgsql AS $$
DECLARE r text; BEGIN EXECUTE q INTO r USING a; RETURN r; END $$;

CREATE FUNCTION dx_literals() RETURNS text LANGUAGE plpgsql AS $$
DECLARE r text; q text := 'SELECT concat_ws('','', pg_typeof($1), pg_typeof($2), pg_typeof($3), '
  || 'pg_typeof($4), pg_typeof($5), pg_typeof($6), pg_typeof($7), pg_typeof($8))';
BEGIN
  EXECUTE q INTO r USING 1, ARRAY[1, 2], E'p\'s', NULL, 2.5, interval '2 hours',
    date '2024-01-31', 3000000000;
  RETURN r;
END $$;
CREATE FUNCTION dx_values() RETURNS text LANGUAGE plpgsql AS $$
DECLARE r text; d date := '2024-02-28'; n numeric(6,2) := 2.50; t text := 'x;y';
BEGIN
  EXECUTE 'SELECT concat_ws(''|'', $1 / 2, date ''2024-01-31'' + $2, $3 + 1, $4 * 2, $5, $6[2], $7)'
    INTO r USING 5::numeric, interval '1 day', d, n, t, ARRAY['a', 'b'], E'p\'s';
  RETURN r;
END $$;

CREATE FUNCTION dx_count(t text, lo int) RETURNS bigint LANGUAGE plpgsql AS $$
DECLARE c bigint; BEGIN EXECUTE format('SELECT count(*) FROM %I WHERE id > $1', t) INTO c USING lo;
RETURN c; END $$;
CREATE FUNCTION dx_concat(t text, k int) RETURNS text LANGUAGE plpgsql AS $$
DECLARE r text; BEGIN EXECUTE 'SELECT v FROM ' || quote_ident(t) || ' WHERE id = $1' INTO r USING k;
RETURN r; END $$;
CREATE FUNCTION dx_row(k int) RETURNS text LANGUAGE plpgsql AS $$
DECLARE rec record; BEGIN
  EXECUTE 'SELECT id, v, n, d FROM dq WHERE id = $1' INTO rec USING k;
  RETURN rec.id || ':' || coalesce(rec.v, '-') || ':' || coalesce(rec.n::text, '-') || ':' ||
    coalesce(rec.d::text, '-');
END $$;
CREATE FUNCTION dx_pair(k int) RETURNS text LANGUAGE plpgsql AS $$
DECLARE a int; b text; BEGIN
  EXECUTE 'SELECT id, v FROM dq WHERE id >= $1 ORDER BY id' INTO a, b USING k;
  RETURN coalesce(a::text, 'null') || '/' || coalesce(b, 'null');
END $$;
CREATE FUNCTION dx_strict(k int) RETURNS int LANGUAGE plpgsql AS $$
DECLARE a int; BEGIN EXECUTE 'SELECT id FROM dq WHERE id > $1' INTO STRICT a USING k; RETURN a; END $$;
CREATE FUNCTION dx_write(kk int, tt text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE out text := ''; BEGIN
  EXECUTE format('INSERT INTO %I VALUES ($1, $2), ($1 + 1, $2)', 'dw') USING kk, tt;
  out := out || yn(FOUND);
  EXECUTE 'UPDATE dw SET t = t || $1 WHERE k >= $2' USING '!', kk;
  EXECUTE 'DELETE FROM dw WHERE k = $1' USING kk + 1;
  UPDATE dw SET t = t WHERE k < 0; out := out || ',' || yn(FOUND);
  UPDATE dw SET t = t WHERE k >= 0; out := out || ',' || yn(FOUND);
  EXECUTE 'CREATE TABLE IF NOT EXISTS dw2 (a int)';
  RETURN out;
END $$;

CREATE FUNCTION cur_bound() RETURNS text LANGUAGE plpgsql AS $$
DECLARE c CURSOR FOR SELECT id, v FROM dq ORDER BY id; a int; b text; out text := '';
BEGIN
  OPEN c;
  LOOP
    FETCH c INTO a, b;
    EXIT WHEN NOT FOUND;
    out := out || a || coalesce(b, '-') || ' ';
  END LOOP;
  out := out || yn(FOUND) || coalesce(a::text, 'null');
  CLOSE c;
  RETURN out;
END $$;
CREATE FUNCTION cur_param(lo int) RETURNS text LANGUAGE plpgsql AS $$
DECLARE c CURSOR (k int) FOR SELECT id FROM dq WHERE id >= k ORDER BY id; a int; out text := '';
BEGIN
  OPEN c(lo);
  LOOP FETCH NEXT FROM c INTO a; EXIT WHEN NOT FOUND; out := out || a; END LOOP;
  CLOSE c;
  FOR r IN c(lo + 1) LOOP out := out || '/' || r.id; END LOOP;
  RETURN out || ' ' || yn(FOUND);
END $$;
CREATE FUNCTION cur_unbound(lo numeric) RETURNS text LANGUAGE plpgsql AS $$
DECLARE c refcursor; rec record; out text := '';
BEGIN
  OPEN c FOR SELECT id, v FROM dq WHERE n > lo ORDER BY n;
  LOOP FETCH c INTO rec; EXIT WHEN NOT FOUND; out := out || rec.id || coalesce(rec.v, '-'); END LOOP;
  CLOSE c;
  OPEN c FOR EXECUTE 'SELECT d FROM dq WHERE d < $1 ORDER BY d DESC' USING date '2024-03-01';
  LOOP FETCH c INTO rec; EXIT WHEN NOT FOUND; out := out || ' ' || rec.d; END LOOP;
  CLOSE c;
  RETURN out;
END $$;
CREATE FUNCTION cur_for(t text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE c CURSOR FOR SELECT id, v FROM dq WHERE v IS NOT NULL ORDER BY id; out text := ''; r record;
BEGIN
  FOR rec IN c LOOP out := out || rec.v; END LOOP;
  out := out || ' ' || yn(FOUND);
  FOR r IN EXECUTE format('SELECT id, v FROM %I WHERE v <> $1 OR v IS NULL ORDER BY id', t) USING 'a'
  LOOP out := out || ' ' || r.id; END LOOP;
  FOR r IN EXECUTE 'SELECT 1 WHERE false' LOOP out := out || 'never'; END LOOP;
  RETURN out || ' ' || yn(FOUND);
END $$;
CREATE FUNCTION cur_scroll() RETURNS text LANGUAGE plpgsql AS $$
DECLARE c SCROLL CURSOR FOR SELECT id FROM dq ORDER BY id; a int; out text := '';
BEGIN
  OPEN c;
  FETCH LAST FROM c INTO a; out := out || a;
  FETCH PRIOR FROM c INTO a; out := out || a;
  FETCH FIRST FROM c INTO a; out := out || a;
  FETCH ABSOLUTE 3 FROM c INTO a; out := out || a;
  FETCH RELATIVE -1 FROM c INTO a; out := out || a;
  FETCH ABSOLUTE -1 FROM c INTO a; out := out || a;
  FETCH NEXT FROM c INTO a; out := out || ' ' || yn(FOUND) || coalesce(a::text, 'null');
  MOVE BACKWARD 2 FROM c; out := out || ' ' || yn(FOUND);
  FETCH c INTO a; out := out || a;
  MOVE FORWARD ALL FROM c; out := out || ' ' || yn(FOUND);
  MOVE ABSOLUTE 9 FROM c; out := out || ' ' || yn(FOUND);
  MOVE RELATIVE -2 FROM c; out := out || yn(FOUND);
  FETCH c INTO a; out := out || a;
  CLOSE c;
  RETURN out;
END $$;
"""

CASES = [
    # A value is bound with its type: numeric division, date arithmetic, text comparison.
    "SELECT dx_num('SELECT $1 / 2', 5)",
    "SELECT dx_num('SELECT pg_typeof($1)::text || '':'' || $1', 1.50)",
    "SELECT dx_int('SELECT $1 / 2', 5)",
    "SELECT dx_int('SELECT pg_typeof($1)::text', 5)",
    "SELECT dx_interval('SELECT date ''2024-01-31'' + $1', '1 day')",
    "SELECT dx_interval('SELECT pg_typeof($1)::text || $1', '1 day 02:00')",
    "SELECT dx_date('SELECT $1 + 1', '2024-02-28')",
    "SELECT dx_date('SELECT pg_typeof($1)::text', '2024-02-28')",
    "SELECT dx_text('SELECT $1 || 1', '10')",
    "SELECT dx_text('SELECT pg_typeof($1)::text', '10')",
    "SELECT dx_text('SELECT count(*) FROM dq WHERE v = $1', 'it''s')",
    "SELECT dx_text('SELECT count(*) FROM dq WHERE v = $1', 'x'' OR ''1''=''1')",
    "SELECT dx_arr('SELECT $1[2] + array_length($1, 1)', ARRAY[4, 5, 6])",
    "SELECT dx_arr('SELECT pg_typeof($1)::text', '{1,2}')",
    # A value holding ';', quotes or '$1' stays a value.
    "SELECT dx_text('SELECT $1', 'x; SELECT 1')",
    "SELECT dx_text('SELECT $1', 'a''); DROP TABLE dq; --')",
    "SELECT dx_text('SELECT $1 || ''$1''', '$1')",
    "SELECT dx_text($q$SELECT $1 || E'\\'$1' || $x$ $1 $x$ /* $1 */ -- $1\n$q$, 'v')",
    "SELECT dx_text('SELECT coalesce($1, ''none'')', NULL)",
    "SELECT dx_text('SELECT ($1 IS NULL)::text', NULL)",
    "SELECT count(*) FROM dq",
    # USING any expression.
    "SELECT dx_literals()",
    "SELECT dx_values()",
    # The SQL from format(), a concatenation, a record, several targets, STRICT.
    "SELECT dx_count('dq', 1), dx_count('dq', 4)",
    "SELECT dx_concat('dq', 2), dx_concat('dq', 9) IS NULL",
    "SELECT dx_row(2), dx_row(3)",
    "SELECT dx_pair(2), dx_pair(9)",
    "SELECT dx_strict(3)",
    # Failures keep their SQLSTATE (raised in DO blocks: the error leaves the block as it is).
    "DO $$ DECLARE a int; BEGIN EXECUTE 'SELECT id FROM dq WHERE id > $1' INTO STRICT a USING 0; "
    "END $$",
    "DO $$ DECLARE a int; BEGIN EXECUTE 'SELECT id FROM dq WHERE id > $1' INTO STRICT a USING 4; "
    "END $$",
    "DO $$ DECLARE q text; a int; BEGIN EXECUTE q INTO a; END $$",
    "DO $$ DECLARE a int; BEGIN EXECUTE 'SELECT $2' INTO a USING 1; END $$",
    "DO $$ DECLARE c NO SCROLL CURSOR FOR SELECT id FROM dq ORDER BY id; a int; BEGIN OPEN c; "
    "FETCH c INTO a; FETCH c INTO a; FETCH PRIOR FROM c INTO a; END $$",
    # Writes through EXECUTE.
    "SELECT dx_write(10, 'w')",
    "SELECT k, t FROM dw ORDER BY k",
    "SELECT count(*) FROM dw2",
    # Cursors.
    "SELECT cur_bound()",
    "SELECT cur_param(2), cur_param(4), cur_param(9)",
    "SELECT cur_unbound(0)",
    "SELECT cur_for('dq')",
    "SELECT cur_scroll()",
]


if __name__ == "__main__":
    sys.exit(run_cases(sys.argv, SETUP, CASES))
