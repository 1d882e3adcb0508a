"""Values and the types announced for them, compared with PostgreSQL 15 over a raw protocol-3
connection through the simple and the extended protocol: column names and type OIDs, rows,
command tags, or the SQLSTATE of a refusal. Covers values that differed without an error
(array_agg's NULLs, LIKE's escapes, JSON built from arrays and rows, zoned truncation, special
and fractional timestamps, NaN over VALUES, booleans as texts, quoted keywords, char(n)
lengths, bytea output, pattern comparisons, odd column names), how CASE, COALESCE, NULLIF and
UNION resolve their types, the type OIDs of arrays, casts, sub-selects and session words, and
set-returning items: their types, several side by side, beside a star and the clauses that see
their rows."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from everyday_sql_differential import Session  # noqa: E402
from result_types_differential import differs, fixture_loads, run  # noqa: E402

KIV_PORT, PG_PORT = int(sys.argv[1]), int(sys.argv[2])

FIXTURE = [
    "SET TIME ZONE 'UTC'",
    "CREATE TABLE items (id INT PRIMARY KEY, qty INT, name TEXT, code CHAR(6), note TEXT)",
    "INSERT INTO items VALUES (1, 2, 'a_c', 'abc', 'x'), (2, 1, 'a%', 'de  ', 'y'), "
    "(3, 8, 'abc', NULL, NULL), (4, 3, 'a!c', 'f', 'x'), (5, NULL, 'a\\c', 'g', 'z'), "
    "(6, 7, 'ab', 'h', 'x')",
    "CREATE TABLE products (prod_id INT PRIMARY KEY, price NUMERIC(8,2), attrs JSONB, tags TEXT[], "
    "ratio REAL, made DATE, at TIMESTAMP)",
    "INSERT INTO products VALUES (1, 9.50, '{\"c\": 1}', '{a,b}', 0.5, '2024-01-02', "
    "'2024-01-02 03:04:05'), (2, 20.00, '{\"c\": 2}', '{c}', 1.5, '2024-02-03', NULL)",
    "CREATE TABLE odd (\"k=alert(1)\" INT, \"a b\" TEXT, plain INT)",
    "INSERT INTO odd VALUES (1, 'x', 2)",
    "CREATE TABLE srf_rows (id INT PRIMARY KEY, tags TEXT[], nums INT[], big BIGINT)",
    "INSERT INTO srf_rows VALUES (1, '{x,y}', '{1,2,3}', 2), (2, '{y}', '{4}', 1), "
    "(3, NULL, '{}', NULL)",
]

VALUES = [
    # array_agg keeps NULL elements, also with DISTINCT.
    "SELECT array_agg(qty ORDER BY id) FROM items",
    "SELECT array_agg(note ORDER BY id) FROM items WHERE id > 2",
    # LIKE's default escape is the backslash; ESCAPE names another or none.
    "SELECT 'a_c' LIKE 'a\\_c', 'abc' LIKE 'a\\_c', 'a%' LIKE 'a\\%', 'ab' LIKE 'a\\%'",
    "SELECT id FROM items WHERE name LIKE 'a\\_c' ORDER BY id",
    "SELECT id FROM items WHERE name LIKE 'a!%' ESCAPE '!' ORDER BY id",
    "SELECT id FROM items WHERE name NOT LIKE 'a!_%' ESCAPE '!' ORDER BY id",
    "SELECT 'a\\c' LIKE 'a\\c' ESCAPE '', 'A_C' ILIKE 'a#_c' ESCAPE '#'",
    "SELECT 'abc' LIKE 'ab\\'",
    "SELECT 'abc' LIKE 'a' ESCAPE 'xy'",
    # JSON built from rows.
    "SELECT row_to_json(ROW(1, 'x'))",
    "SELECT row_to_json(ROW(1, 'x', true, NULL, 2.50))",
    # Times: zoned truncation, 'epoch', fractional epochs, rounding to a precision.
    "SELECT date_trunc('month', timestamptz '2024-03-17 12:00:00+00', 'Australia/Sydney')",
    "SELECT date_trunc('day', timestamptz '2024-03-17 12:00:00+00', 'America/New_York')",
    "SELECT 'epoch'::timestamptz, 'epoch'::timestamp, 'EPOCH'::date",
    "SELECT to_timestamp(1700000000.5), to_timestamp(0), to_timestamp(1.25)",
    "SELECT '2024-01-01 10:20:30.123456'::timestamp(2), '2024-01-01 10:20:30.125'::timestamp(2)",
    "SELECT '2024-01-01 10:20:30.5'::timestamp(0), CAST('2024-01-01 10:20:30.987' AS timestamp(1))",
    "SELECT extract(hour FROM DATE '2024-01-01')",
    "SELECT extract(year FROM DATE '2024-01-01'), extract(dow FROM DATE '2024-01-01')",
    # Booleans, keywords, char(n).
    "SELECT concat('a', NULL, 1, true), concat_ws('-', false, 'b')",
    "SELECT quote_ident('select'), quote_ident('abc'), quote_ident('Abc'), quote_ident('int'), "
    "quote_ident('user'), quote_ident('name')",
    "SELECT length('abc  '::char(6)), length(code), char_length(code) FROM items WHERE id = 2",
    "SELECT regexp_like('abc', 'b'), regexp_like('abc', 'B', 'i'), starts_with('abc', 'a')",
    # Text pattern comparisons compare bytes.
    "SELECT count(*) FROM items WHERE note ~<~ note",
    # A name with "=" in it.
    "SELECT * FROM odd",
    "SELECT \"k=alert(1)\", \"a b\" FROM odd",
    # DISTINCT keeps one NULL, sorted last; bytes print as \x and hex.
    "SELECT array_agg(DISTINCT note), array_agg(DISTINCT qty) FROM items",
    "SELECT 'abc'::bytea, CAST('a' AS bytea) || 'b'::bytea",
    # A scalar sub-select is named by its column; a cast constant by its type; NOT is no call.
    "SELECT (SELECT 1 AS q), (SELECT name FROM items WHERE id = 1), (SELECT 1), "
    "(SELECT max(qty) FROM items)",
    "SELECT (SELECT 1 AS q), (SELECT max(qty) FROM items) FROM items WHERE id = 1",
    "SELECT true::int, CAST(false AS integer), NOT ('a' ~<~ 'b'), 'a' ~>=~ 'b'",
    # A CASE of jsonb compares with a sub-select's jsonb as jsonb.
    "SELECT prod_id FROM products WHERE CASE WHEN price > 15 THEN attrs ELSE '{}'::jsonb END >= "
    "(SELECT attrs FROM products WHERE prod_id = 2)",
    "SELECT prod_id, CASE WHEN price > 15 THEN attrs ELSE '{}'::jsonb END >= "
    "(SELECT attrs FROM products WHERE prod_id = 2) FROM products ORDER BY prod_id",
]

TYPING = [
    "SELECT CASE WHEN id > 2 THEN qty ELSE 0.5 END FROM items ORDER BY id",
    "SELECT CASE WHEN true THEN 1 ELSE 'x' END",
    "SELECT CASE WHEN true THEN 1 ELSE 'x'::text END",
    "SELECT CASE WHEN true THEN 'a' ELSE 'b' END",
    "SELECT CASE WHEN true THEN NULL ELSE 1 END",
    "SELECT COALESCE('a', 1)",
    "SELECT COALESCE(NULL, 2, 3.5)",
    "SELECT COALESCE(1, 'x'::text)",
    "SELECT NULLIF('a', 1)",
    "SELECT NULLIF(1, 2.5), NULLIF(2, 2)",
    "SELECT 1 UNION SELECT 2.5 ORDER BY 1",
]

# Expressions whose result column type (OID) must be PostgreSQL's.
EXPRESSIONS = [
    "ARRAY[1,2]", "ARRAY['a','b']", "ARRAY[1.5]", "ARRAY[1::bigint]",
    "ARRAY[date '2024-01-01']", "ARRAY[1,2] || 3", "ARRAY[1] || ARRAY[2]", "'{1,2}'::int[]",
    "'{a}'::text[]", "CAST('{1}' AS bigint[])", "string_to_array('a,b', ',')",
    "regexp_match('abc', 'b')", "array_append(ARRAY[1], 2)",
    "array_cat(ARRAY['a'], ARRAY['b'])", "array_remove(ARRAY[1,2], 1)",
    "array_length(ARRAY[1], 1)", "cardinality(ARRAY[1,2])", "array_position(ARRAY[1], 1)",
    "array_to_string(ARRAY[1,2], ',')",
    "CASE WHEN false THEN 1 ELSE 2 END",
    "CASE WHEN true THEN 'a' END", "CASE WHEN true THEN date '2024-01-01' END",
    "CASE 1 WHEN 1 THEN 'x' ELSE 'y' END", "COALESCE(1, 2.5)", "COALESCE(NULL, 'a')",
    "COALESCE(1::smallint, 2)", "GREATEST(1, 2.5)", "LEAST(1::bigint, 2)", "NULLIF(1, 2)",
    "'10.0.0.1'::inet", "'10.0.0.0/8'::cidr", "1::oid",
    "'integer'::regtype", "current_schema",
    "current_database()", "current_time", "current_date", "now()", "localtimestamp",
    "pg_typeof(1)", "1", "2147483648", "1.5", "'a'", "true",
    "1 + 2", "1 + 2.5", "1::smallint + 1::smallint", "2 ^ 2", "5 / 2", "5 % 2", "-1",
    "1.5::float4 * 2", "1.5::real * 2::real", "'1 day'::interval * 2", "date '2024-01-01' + 1",
    "date '2024-01-01' - date '2023-01-01'", "timestamp '2024-01-01' - timestamp '2023-01-01'",
    "date '2024-01-01' + interval '1 hour'", "now() - interval '1 day'",
    "length('abc')", "upper('a')", "substr('abc', 2)", "position('b' in 'abc')",
    "starts_with('abc', 'a')", "regexp_like('a', 'a')", "md5('a')", "concat('a', 1)",
    "round(1)", "round(1.5)", "round(1.5::float8)", "round(1.234, 2)", "trunc(1.5)",
    "ceil(1.5)", "floor(1)", "abs(-1)", "abs(-1::smallint)", "abs(-1.5)", "sqrt(2)",
    "sqrt(2::numeric)", "power(2, 3)", "exp(1.0)", "ln(2)", "log(100)", "mod(7, 2)",
    "mod(7::bigint, 2)", "div(7, 2)", "sign(-2)", "pi()", "random() < 2", "cbrt(8)",
    "degrees(1)", "factorial(5)",
    "extract(year from date '2024-01-01')", "date_part('year', date '2024-01-01')",
    "date_trunc('day', timestamp '2024-01-01 10:00')", "date_trunc('day', now())",
    "age(timestamp '2024-01-01', timestamp '2023-01-01')", "make_date(2024, 1, 2)",
    "make_time(1, 2, 3)", "make_timestamp(2024, 1, 2, 3, 4, 5)", "to_date('2024-01-01', 'YYYY-MM-DD')",
    "to_char(now(), 'YYYY')", "justify_days(interval '35 days')",
    "jsonb_array_length('[1,2]')", "jsonb_typeof('1')", "jsonb_build_object('a', 1)",
    "json_build_array(1)", "to_jsonb(1)", "to_json('a'::text)", "'{\"a\":1}'::jsonb -> 'a'",
    "'{\"a\":1}'::jsonb ->> 'a'", "'{\"a\":1}'::json -> 'a'", "'[1]'::jsonb || '[2]'::jsonb",
    "gen_random_uuid()", "decode('00', 'hex')", "encode('a'::bytea, 'hex')",
    "'a' || 'b'", "'a' || 1", "1 = 1", "'a' LIKE 'b'", "1 IN (1, 2)", "NOT true",
    "1 BETWEEN 0 AND 2", "'a' ~ 'b'", "NULL IS NULL",
    "(SELECT 1)",
   
    "EXISTS (SELECT 1)",
]

QUERY_FORMS = [
    "SELECT count(*), sum(price), avg(price), max(made), min(at), array_agg(prod_id) FROM products",
    "SELECT count(*), sum(price), avg(price), max(made), array_agg(prod_id) FROM products "
    "WHERE prod_id > 100",
    "SELECT x FROM (SELECT ARRAY[1,2] AS x) s",
    "SELECT unnest(ARRAY['a', 'b'])",
]

# Set-returning items: typed as the function gives its values, several side by side as long as
# the longest, beside a star and the clauses that see the spread rows; jsonb kept once per value.
SET_RETURNING = [
    "SELECT pg_typeof(unnest(ARRAY[1.5]))", "SELECT unnest(ARRAY[1.5])",
    "SELECT unnest('{1,2}'::int[])", "SELECT unnest(nums) FROM srf_rows",
    "SELECT pg_typeof(unnest(nums)) FROM srf_rows ORDER BY 1",
    "SELECT pg_typeof(unnest('{1,2}'::int[]))",
    "SELECT unnest(ARRAY[1, 2]) + unnest(ARRAY[10, 20, 30]), generate_series(1, 2) * 10",
    "SELECT id, upper(unnest(tags)) FROM srf_rows ORDER BY 1, 2",
    "SELECT s.id + s.big, id + s.big, s.big - s.id FROM srf_rows s WHERE s.id + s.big = 3 "
    "ORDER BY 1, 3",
    "SELECT generate_series(1, 3)", "SELECT generate_series(1::bigint, 3)",
    "SELECT generate_series(1, 3::int8)", "SELECT generate_series(1.5, 3)",
    "SELECT generate_series(1, 3, 1.0)", "SELECT generate_series(2.0, 1, -0.5)",
    "SELECT * FROM generate_series(1, 2.5) WITH ORDINALITY",
    "SELECT generate_series(1.0, 2, 0)",
    "SELECT generate_series('2024-01-01'::timestamp, '2024-01-03'::timestamp, '1 day')",
    "SELECT generate_series('2024-01-01'::timestamptz, '2024-01-03'::timestamptz, '1 day')",
    "SELECT generate_series('2024-01-01'::date, '2024-01-03'::date, '1 day')",
    "SELECT generate_series(1, 3), generate_series(1, 2)",
    "SELECT unnest(ARRAY[1, 2]), unnest(ARRAY['a', 'b', 'c'])",
    "SELECT generate_series(1, 2) AS n, unnest(ARRAY['a', 'b', 'c']) AS l",
    "SELECT id, generate_series(1, id), unnest(tags) FROM srf_rows ORDER BY 1, 2",
    "SELECT * FROM ROWS FROM (generate_series(1, 2), unnest(ARRAY['a', 'b', 'c'])) AS r(n, l)",
    "SELECT *, unnest(tags) FROM srf_rows ORDER BY 1, 5",
    "SELECT srf_rows.*, unnest(tags) FROM srf_rows",
    "SELECT s.*, unnest(nums) AS n FROM srf_rows s ORDER BY id, n",
    "SELECT * FROM srf_rows s JOIN srf_rows u ON u.id = s.id ORDER BY 1",
    "SELECT id, unnest(tags) FROM srf_rows ORDER BY 1, 2",
    "SELECT x, unnest(ARRAY[x, x + 10]) FROM (VALUES (1), (2)) v(x) LIMIT 10",
    "SELECT x, unnest(ARRAY[x, x + 10]) FROM (VALUES (1), (2)) v(x) LIMIT 3",
    "SELECT generate_series(1, (SELECT max(id) FROM srf_rows))",
    "SELECT id, generate_series(1, id) FROM srf_rows ORDER BY 1 DESC, 2 LIMIT 4",
    "SELECT DISTINCT unnest(tags) FROM srf_rows ORDER BY 1",
    "SELECT id FROM srf_rows WHERE unnest(tags) = 'x'",
    "SELECT id, coalesce(unnest(tags), '-') FROM srf_rows",
    "SELECT CASE WHEN id > 1 THEN unnest(tags) END FROM srf_rows",
    "SELECT sum(unnest(nums)) FROM srf_rows",
    "SELECT unnest(tags) AS tag, count(*) FROM srf_rows GROUP BY tag ORDER BY tag",
    "SELECT unnest(tags), count(*) FROM srf_rows GROUP BY 1 ORDER BY 1",
    "SELECT DISTINCT v FROM (VALUES ('{\"b\": 1}'::jsonb), ('{\"b\": 1.0}'::jsonb)) s(v)",
    "SELECT DISTINCT v FROM (VALUES ('{\"b\": 1.0}'::jsonb), ('{\"b\": 1}'::jsonb)) s(v)",
    "SELECT '{\"b\": 1}'::jsonb UNION SELECT '{\"b\": 1.0}'::jsonb",
    "SELECT '{\"b\": 1.0}'::jsonb UNION SELECT '{\"b\": 1}'::jsonb",
    "SELECT DISTINCT v FROM (VALUES ('[1, {\"a\": 2.50}]'::jsonb), ('[1.0, {\"a\": 2.5}]'::jsonb), "
    "('[1, {\"a\": 2.6}]'::jsonb)) s(v) ORDER BY 1",
]

STATEMENTS = (VALUES + TYPING + [f"SELECT {e}" for e in EXPRESSIONS] + QUERY_FORMS +
              SET_RETURNING)


def main():
    kiv, pg = Session(KIV_PORT, "admin"), Session(PG_PORT, "postgres")
    if not fixture_loads(kiv, pg, FIXTURE):
        return 1
    failures = 0
    volatile = ("now()", "random()", "gen_random_uuid()", "current_time", "localtimestamp")
    for protocol in ("simple", "extended"):
        for sql in STATEMENTS:
            ours, theirs = run(kiv, protocol, sql), run(pg, protocol, sql)
            if any(word in sql for word in volatile) and ours[0] == theirs[0] == "rows":
                ours, theirs = ours[:2], theirs[:2]  # the clock and chance: types only
            failures += differs(protocol, sql, ours, theirs)
    print(f"{2 * len(STATEMENTS)} statements compared, {failures} differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
