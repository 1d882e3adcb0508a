"""Creates the same tables and PL/pgSQL functions on QorkivDB and PostgreSQL 15, then runs each
case on both and compares what a client sees: the rows, or the error's SQLSTATE, message,
DETAIL and HINT lines (the CONTEXT line names PostgreSQL's own call stack and is left out)."""
import subprocess
import sys

SETUP = r"""
CREATE TABLE kv (k int PRIMARY KEY, v text);
CREATE TABLE nn (a int NOT NULL);
CREATE TABLE ck (a int CHECK (a > 0));
CREATE TABLE parent (id int PRIMARY KEY);
CREATE TABLE child (pid int REFERENCES parent (id));

CREATE FUNCTION put(key int, val text) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO kv VALUES (key, val);
  RETURN 'inserted';
EXCEPTION WHEN unique_violation THEN
  UPDATE kv SET v = val WHERE k = key;
  RETURN 'updated';
END $$;

CREATE FUNCTION merge_kv(key int, val text) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  LOOP
    UPDATE kv SET v = val WHERE k = key;
    IF found THEN RETURN; END IF;
    BEGIN
      INSERT INTO kv (k, v) VALUES (key, val);
      RETURN;
    EXCEPTION WHEN unique_violation THEN
      NULL;
    END;
  END LOOP;
END $$;

CREATE FUNCTION fail_with(kind text) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
  IF kind = 'div' THEN PERFORM 1 / 0;
  ELSIF kind = 'nn' THEN INSERT INTO nn VALUES (NULL);
  ELSIF kind = 'ck' THEN INSERT INTO ck VALUES (-1);
  ELSIF kind = 'dup' THEN INSERT INTO kv VALUES (1, 'again');
  ELSIF kind = 'fk' THEN INSERT INTO child VALUES (42);
  ELSIF kind = 'param' THEN RAISE EXCEPTION 'bad parameter %', 7 USING ERRCODE = '22023';
  ELSIF kind = 'named' THEN RAISE EXCEPTION 'by name' USING ERRCODE = 'invalid_parameter_value';
  ELSIF kind = 'cond' THEN RAISE unique_violation USING MESSAGE = 'raised by condition';
  ELSIF kind = 'state' THEN RAISE SQLSTATE '22P02';
  ELSIF kind = 'plain' THEN RAISE EXCEPTION 'plain %', kind;
  END IF;
  RETURN 'nothing';
END $$;

CREATE FUNCTION by_name(kind text) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
  RETURN fail_with(kind);
EXCEPTION
  WHEN division_by_zero THEN RETURN 'division_by_zero ' || SQLSTATE;
  WHEN not_null_violation OR check_violation THEN RETURN 'nn or check ' || SQLSTATE;
  WHEN unique_violation THEN RETURN 'unique ' || SQLERRM;
  WHEN invalid_parameter_value THEN RETURN 'invalid parameter ' || SQLERRM;
END $$;

CREATE FUNCTION by_code(kind text) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
  RETURN fail_with(kind);
EXCEPTION
  WHEN SQLSTATE '22012' THEN RETURN 'code 22012';
  WHEN SQLSTATE '23505' OR SQLSTATE '22P02' THEN RETURN 'code ' || SQLSTATE;
END $$;

CREATE FUNCTION by_class(kind text) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
  RETURN fail_with(kind);
EXCEPTION
  WHEN integrity_constraint_violation THEN RETURN 'class 23: ' || SQLSTATE;
  WHEN data_exception THEN RETURN 'class 22: ' || SQLSTATE;
  WHEN SQLSTATE 'P0000' THEN RETURN 'class P0: ' || SQLSTATE;
END $$;

CREATE FUNCTION by_others(kind text) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
  RETURN fail_with(kind);
EXCEPTION WHEN OTHERS THEN
  RETURN SQLSTATE || ': ' || SQLERRM;
END $$;

CREATE FUNCTION diagnostics(kind text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE
  st text; msg text; det text; hnt text; col text; con text; tab text; sch text; typ text;
BEGIN
  IF kind = 'raise' THEN
    RAISE EXCEPTION 'raised %', 1 USING DETAIL = 'the detail', HINT = 'the hint',
      COLUMN = 'c1', CONSTRAINT = 'k1', TABLE = 't1', SCHEMA = 's1', DATATYPE = 'd1';
  END IF;
  RETURN fail_with(kind);
EXCEPTION WHEN OTHERS THEN
  GET STACKED DIAGNOSTICS st = RETURNED_SQLSTATE, msg = MESSAGE_TEXT, det = PG_EXCEPTION_DETAIL,
    hnt = PG_EXCEPTION_HINT, col = COLUMN_NAME, con = CONSTRAINT_NAME, typ = PG_DATATYPE_NAME;
  GET STACKED DIAGNOSTICS tab = TABLE_NAME, sch = SCHEMA_NAME;
  RETURN concat_ws(' | ', st, msg, det, hnt, col, con, typ,
                   CASE WHEN kind IN ('raise', 'ck', 'fk') THEN tab END,
                   CASE WHEN kind IN ('raise', 'ck', 'fk') THEN sch END);
END $$;

CREATE FUNCTION nested_reraise() RETURNS text LANGUAGE plpgsql AS $$
BEGIN
  BEGIN
    PERFORM 1 / 0;
  EXCEPTION WHEN division_by_zero THEN
    RAISE;
  END;
  RETURN 'not reached';
EXCEPTION WHEN others THEN
  RETURN 'outer ' || SQLSTATE;
END $$;

CREATE FUNCTION strict_key(lim int) RETURNS int LANGUAGE plpgsql AS $$
DECLARE r int;
BEGIN
  SELECT k INTO STRICT r FROM kv WHERE k <= lim ORDER BY k;
  RETURN r;
END $$;

CREATE FUNCTION strict_caught(lim int) RETURNS text LANGUAGE plpgsql AS $$
DECLARE r int;
BEGIN
  SELECT k INTO STRICT r FROM kv WHERE k <= lim;
  RETURN 'one ' || r;
EXCEPTION
  WHEN no_data_found THEN RETURN 'none ' || SQLSTATE;
  WHEN too_many_rows THEN RETURN 'many ' || SQLSTATE;
END $$;

CREATE FUNCTION execute_strict() RETURNS int LANGUAGE plpgsql AS $$
DECLARE r int;
BEGIN
  EXECUTE 'SELECT k FROM kv' INTO STRICT r;
  RETURN r;
END $$;

CREATE FUNCTION loose_into(lim int) RETURNS text LANGUAGE plpgsql AS $$
DECLARE r int := 5; s text := 'kept';
BEGIN
  SELECT k, v INTO r, s FROM kv WHERE k <= lim ORDER BY k;
  RETURN coalesce(r::text, 'null') || ' ' || coalesce(s, 'null') || ' ' ||
         CASE WHEN found THEN 'found' ELSE 'not found' END;
END $$;

CREATE FUNCTION found_trace() RETURNS text LANGUAGE plpgsql AS $$
DECLARE out text := ''; r int; n int;
BEGIN
  SELECT k INTO r FROM kv WHERE k = -1;
  IF found THEN out := out || 'T'; ELSE out := out || 'F'; END IF;
  SELECT k INTO r FROM kv WHERE k = 1;
  IF found THEN out := out || 'T'; ELSE out := out || 'F'; END IF;
  UPDATE kv SET v = v WHERE k < 0;
  IF found THEN out := out || 'T'; ELSE out := out || 'F'; END IF;
  UPDATE kv SET v = v WHERE k > 0;
  GET DIAGNOSTICS n = ROW_COUNT;
  out := out || n;
  IF found THEN out := out || 'T'; ELSE out := out || 'F'; END IF;
  DELETE FROM kv WHERE k < 0;
  IF NOT found THEN out := out || 'F'; ELSE out := out || 'T'; END IF;
  INSERT INTO kv VALUES (100, 'x'), (101, 'y');
  GET DIAGNOSTICS n = ROW_COUNT;
  out := out || n;
  IF found THEN out := out || 'T'; ELSE out := out || 'F'; END IF;
  DELETE FROM kv WHERE k >= 100;
  PERFORM k FROM kv WHERE k < 0;
  IF found THEN out := out || 'T'; ELSE out := out || 'F'; END IF;
  FOR i IN 1..0 LOOP NULL; END LOOP;
  IF found THEN out := out || 'T'; ELSE out := out || 'F'; END IF;
  FOR i IN 1..2 LOOP NULL; END LOOP;
  IF found THEN out := out || 'T'; ELSE out := out || 'F'; END IF;
  FOR r IN SELECT k FROM kv WHERE k < 0 LOOP NULL; END LOOP;
  IF found THEN out := out || 'T'; ELSE out := out || 'F'; END IF;
  FOR r IN SELECT k FROM kv LOOP EXIT; END LOOP;
  IF found THEN out := out || 'T'; ELSE out := out || 'F'; END IF;
  RETURN out;
END $$;

CREATE FUNCTION assigned() RETURNS text LANGUAGE plpgsql AS $$
DECLARE
  r text; n numeric(6,2) := 2.345; i int := 7.6; j int; m numeric(5,1); b bigint := 2.5;
  s smallint := -2.5; d date := '2024-01-31'; vc varchar(5) := 'abc';
BEGIN
  r := 4;
  j := 2.5;
  m := 1234.56;
  SELECT 3.5 INTO i;
  RETURN concat_ws(' ', r, n, i, j, m, b, s, d, vc);
END $$;

CREATE FUNCTION too_long(t text) RETURNS text LANGUAGE plpgsql AS $$
DECLARE v varchar(3);
BEGIN
  v := t;
  RETURN v;
END $$;

CREATE FUNCTION overflow_int() RETURNS int LANGUAGE plpgsql AS $$
DECLARE i int;
BEGIN
  i := 2147483648;
  RETURN i;
END $$;

CREATE FUNCTION narrow_numeric() RETURNS numeric LANGUAGE plpgsql AS $$
DECLARE n numeric(4,2);
BEGIN
  n := 123.4;
  RETURN n;
END $$;

CREATE FUNCTION returns_int() RETURNS int LANGUAGE plpgsql AS $$
BEGIN RETURN 7.6; END $$;

CREATE FUNCTION returns_text() RETURNS text LANGUAGE plpgsql AS $$
BEGIN RETURN 4; END $$;

CREATE FUNCTION param_numeric(p numeric) RETURNS text LANGUAGE plpgsql AS $$
DECLARE q numeric(6,2);
BEGIN q := p; RETURN q::text || ' ' || p::text; END $$;
"""

CASES = [
    # The upsert, called twice, and the documented merge loop.
    "SELECT put(1, 'a')",
    "SELECT put(1, 'b')",
    "SELECT k, v FROM kv ORDER BY k",
    "SELECT merge_kv(2, 'two'), merge_kv(2, 'deux'), merge_kv(1, 'un')",
    "SELECT k, v FROM kv ORDER BY k",
    # Handlers by condition name, by SQLSTATE, by class, by OTHERS.
    "SELECT by_name('div'), by_name('nn'), by_name('ck'), by_name('dup')",
    "SELECT by_name('param'), by_name('named'), by_name('cond'), by_name('none')",
    "SELECT by_name('state')",
    "SELECT by_name('plain')",
    "SELECT by_code('div'), by_code('dup'), by_code('cond'), by_code('state')",
    "SELECT by_code('nn')",
    "SELECT by_class('fk'), by_class('nn'), by_class('dup'), by_class('div'), by_class('param'), "
    "by_class('plain')",
    "SELECT by_others('div'), by_others('dup'), by_others('param'), by_others('plain'), "
    "by_others('state'), by_others('cond')",
    "SELECT nested_reraise()",
    # GET STACKED DIAGNOSTICS.
    "SELECT diagnostics('raise')",
    "SELECT diagnostics('dup')",
    "SELECT diagnostics('ck')",
    "SELECT diagnostics('fk')",
    "SELECT diagnostics('div')",
    "SELECT diagnostics('param')",
    # RAISE reaches the client with its SQLSTATE, message, detail and hint.
    "SELECT fail_with('param')",
    "SELECT fail_with('named')",
    "SELECT fail_with('cond')",
    "SELECT fail_with('state')",
    "SELECT fail_with('plain')",
    "DO $$ BEGIN RAISE EXCEPTION 'with detail' USING DETAIL = 'more', HINT = 'try again', "
    "ERRCODE = 'check_violation'; END $$",
    "DO $$ BEGIN RAISE division_by_zero; END $$",
    "DO $$ BEGIN RAISE EXCEPTION USING ERRCODE = '22023'; END $$",
    "DO $$ BEGIN RAISE EXCEPTION USING ERRCODE = 'unique_violation'; END $$",
    "DO $$ BEGIN RAISE USING MESSAGE = 'only a message'; END $$",
    "DO $$ BEGIN RAISE EXCEPTION 'x' USING ERRCODE = 'no_such_condition'; END $$",
    # OTHERS leaves query_canceled alone.
    "DO $$ BEGIN RAISE query_canceled; EXCEPTION WHEN OTHERS THEN NULL; END $$",
    "DO $$ BEGIN RAISE query_canceled; EXCEPTION WHEN query_canceled THEN RAISE 'caught %', "
    "SQLSTATE USING ERRCODE = 'P0001'; END $$",
    # STRICT and FOUND.
    "SELECT strict_key(1)",
    "SELECT strict_key(0)",
    "SELECT strict_key(5)",
    "SELECT strict_caught(0), strict_caught(1), strict_caught(5)",
    "SELECT execute_strict()",
    "SELECT loose_into(0), loose_into(1), loose_into(9)",
    "SELECT found_trace()",
    # Assignment to declared types.
    "SELECT assigned()",
    "SELECT too_long('abc')",
    "SELECT too_long('abcd')",
    "SELECT overflow_int()",
    "DO $$ BEGIN PERFORM narrow_numeric(); EXCEPTION WHEN numeric_value_out_of_range THEN "
    "RAISE EXCEPTION 'caught %', SQLERRM; END $$",
    "SELECT returns_int(), returns_text(), pg_typeof(returns_text())",
    "SELECT param_numeric(2.345)",
]


def psql(port, user, sql, verbosity):
    env = {"PGPASSWORD": "secret", "PATH": "/usr/bin:/bin"}
    return subprocess.run(
        ["psql", "-X", "-w", "-At", "-F", "|", "-v", "ON_ERROR_STOP=1",
         "-v", f"VERBOSITY={verbosity}", "-v", "SHOW_CONTEXT=never",
         f"host=127.0.0.1 port={port} user={user} dbname=kivdb sslmode=disable", "-c", sql],
        capture_output=True, text=True, env=env)


def answer(port, user, sql):
    """The rows, or the error: SQLSTATE, then the ERROR, DETAIL and HINT lines."""
    out = psql(port, user, sql, "default")
    if out.returncode == 0:
        return out.stdout.strip()
    code = psql(port, user, sql, "sqlstate").stderr.strip()
    lines = [line for line in out.stderr.splitlines()
             if line.startswith(("ERROR:", "DETAIL:", "HINT:"))]
    return " / ".join([code] + lines)


def main():
    servers = [(sys.argv[1], "u"), (sys.argv[2], "postgres")]
    for port, user in servers:
        out = psql(port, user, SETUP, "default")
        if out.returncode != 0:
            print(f"set-up failed on port {port}:\n{out.stderr}")
            return 1
    failures = 0
    for sql in CASES:
        ours, theirs = (answer(port, user, sql) for port, user in servers)
        if ours != theirs:
            failures += 1
            print(f"DIFF {sql}\n  qorkivdb:   {ours}\n  postgresql: {theirs}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
