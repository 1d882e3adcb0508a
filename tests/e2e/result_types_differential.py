"""Answers whose shape must come from the query, compared with PostgreSQL 15 over a raw protocol-3
connection through the simple and the extended protocol: the column names and type OIDs a
driver reads (over no row, NULL results and rows alike), the rows, the command tag, or the
SQLSTATE of a refusal. Covers the aggregates and functions over empty and non-empty inputs,
grouping sets reading columns they do not group, and values PostgreSQL reads (numeric NaN,
fractional seconds, inner array dimensions, json's own text). Then the types of expressions and
query forms alone: CASE, COALESCE, set operations and VALUES resolving their branches (an unknown
literal taking the type it meets or refused), casts, arithmetic, datetime operators, sub-selects
with and without rows, aggregates and window functions, and pg_typeof naming what is announced."""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from everyday_sql_differential import Session, data_row, fields  # noqa: E402

KIV_PORT, PG_PORT = int(sys.argv[1]), int(sys.argv[2])

FIXTURE = [
    "CREATE TABLE g7 (a TEXT, b INT, c TEXT, x INT, y NUMERIC(6,2))",
    "INSERT INTO g7 VALUES ('p', 1, 'u', 10, 1.50), ('p', 2, 'v', 20, 2.25), "
    "('q', 1, 'u', 16, NULL)",
    "CREATE TABLE s_ag (x INT, s SMALLINT, big BIGINT, n NUMERIC(8,2), f FLOAT8, r REAL, "
    "flag BOOLEAN, t TEXT, v VARCHAR(10), d DATE, ts TIMESTAMP, iv INTERVAL, j JSONB)",
    "INSERT INTO s_ag VALUES (1, 2, 30, 1.25, 0.5, 1.5, true, 'a', 'x', '2024-01-02', "
    "'2024-01-02 03:04:05', '1 day', '[1, 2]'), (6, 3, 40, 2.50, 1.5, 2.5, false, 'b', 'y', "
    "'2024-03-04', '2024-03-04 05:06:07', '2 hours', '{\"k\": 1}')",
    "CREATE TABLE nothing (a TEXT, x INT, n NUMERIC(6,2))",
    "CREATE TABLE nums (id INT, v NUMERIC(6,2))",
]

# Each aggregate over rows, over no row (WHERE x > 100) and over a table with no rows at all.
AGGREGATES = [
    "count(*)", "count(x)", "sum(x)", "sum(s)", "sum(big)", "sum(n)", "sum(f)", "sum(iv)",
    "avg(x)", "avg(big)", "avg(n)", "avg(f)", "avg(iv)", "min(x)", "max(n)", "max(t)",
    "max(v)", "min(d)", "max(ts)", "min(iv)", "stddev(f)", "bool_and(flag)", "bool_or(flag)", "every(flag)",
    "bit_or(x)", "bit_and(s)", "bit_or(big)", "string_agg(t, ',')", "json_agg(x)",
    "jsonb_agg(t)", "percentile_cont(0.5) WITHIN GROUP (ORDER BY x)",
    "percentile_disc(0.5) WITHIN GROUP (ORDER BY n)", "mode() WITHIN GROUP (ORDER BY t)",
    "sum(x) + 1", "coalesce(max(x), 0)",
]

# NUMERIC deviations and variances, at PostgreSQL's scale.
SPREADS = ["stddev(x)", "variance(n)", "var_pop(big)", "stddev_samp(n)", "stddev_pop(s)",
           "var_samp(x)", "variance(x * 1000)", "stddev(n / 3)"]

STATEMENTS = (
    [f"SELECT {agg} FROM s_ag" for agg in AGGREGATES + SPREADS]
    + [f"SELECT {agg} FROM s_ag WHERE x > 100" for agg in AGGREGATES + SPREADS]
    + [
        "SELECT t, sum(x), avg(n), max(f) FROM s_ag WHERE x > 100 GROUP BY t",
        "SELECT a, sum(x), max(n) FROM nothing GROUP BY ROLLUP(a)",
        "SELECT sum(x), avg(n) FROM nothing GROUP BY GROUPING SETS ((a), ())",
        "SELECT a, sum(x) FROM nothing GROUP BY CUBE(a)",
        # Grouping sets read only the columns they group.
        "SELECT a, sum(x) FROM g7 GROUP BY GROUPING SETS (())",
        "SELECT a, sum(x) FROM g7 GROUP BY ()",
        "SELECT a, b, sum(x) FROM g7 GROUP BY ROLLUP(a)",
        "SELECT a, sum(x) FROM g7 GROUP BY CUBE(b)",
        "SELECT sum(x) FROM g7 GROUP BY ROLLUP(a) HAVING max(c) > 'a' ORDER BY b",
        "SELECT a, b, sum(x) FROM g7 GROUP BY GROUPING SETS ((a, b), (a)) "
        "ORDER BY a, b NULLS FIRST",
        "SELECT a, c, sum(x) FROM g7 GROUP BY ROLLUP(a), c ORDER BY a NULLS FIRST, c",
        "SELECT sum(x), count(*) FROM g7 GROUP BY ()",
        "SELECT b + 1, sum(x) FROM g7 GROUP BY ROLLUP(b + 1) ORDER BY 1 NULLS FIRST",
        "SELECT b + 1, sum(x) FROM g7 GROUP BY b + 1 ORDER BY 1",
        "SELECT y * 2, a || c, count(*) FROM g7 GROUP BY CUBE(y * 2, a || c) "
        "ORDER BY 1 NULLS FIRST, 2 NULLS FIRST",
        "SELECT a, grouping(a), sum(y) FROM g7 GROUP BY ROLLUP(a) ORDER BY 2, 1",
        # Function results are announced by the function, whatever the value.
        "SELECT ARRAY[1, 2] || 3, 0 || ARRAY[1, 2], ARRAY[1] || ARRAY[2, 3]",
        "SELECT ARRAY['a'] || 'b'::text, ARRAY[1.5], '{1,2}'::int[], ARRAY[1, 2]::bigint[], "
        "CAST(ARRAY[1] AS text[])",
        "SELECT pg_typeof(1), pg_typeof('a'::text), pg_typeof(x) FROM s_ag WHERE x = 1",
        "SELECT pg_table_size('s_ag') > 0, pg_total_relation_size('s_ag') >= 0",
        # An empty table's sizes as PostgreSQL counts them; the main fork's alone differs.
        "SELECT pg_table_size('nothing'), pg_total_relation_size('nothing'), "
        "pg_relation_size('nothing') * 0",
        "SELECT jsonb_array_length('[1, 2, 3]'), jsonb_array_length(j) FROM s_ag WHERE x = 1",
        "SELECT jsonb_array_length(NULL::jsonb)",
        "SELECT starts_with('abc', 'ab'), starts_with(t, 'z') FROM s_ag ORDER BY x",
        "SELECT starts_with(NULL, 'a')",
        "SELECT length(t), upper(t), abs(x), abs(f), round(n), round(n, 1), ceil(f), floor(n), "
        "mod(x, 4), sqrt(f) FROM s_ag WHERE x > 100",
        "SELECT array_length(ARRAY[1, 2], 1), cardinality(ARRAY[1, 2]), "
        "array_position(ARRAY[1, 2], 2)",
        "SELECT now() - ts > interval '0', date_part('year', d), extract(year from d), "
        "to_char(d, 'YYYY'), age(ts, ts) FROM s_ag WHERE x > 100",
        "SELECT greatest(x, s), least(n, 1), coalesce(t, v), nullif(x, 1), coalesce(x, big), "
        "greatest(s, n) FROM s_ag WHERE x > 100",
        "SELECT factorial(x), gen_random_uuid(), string_to_array(t, ','), "
        "array_append(ARRAY[x], 1), array_prepend(1, ARRAY[n]), array_cat(ARRAY[t], ARRAY['z']), "
        "regexp_match(t, 'a') FROM s_ag WHERE x > 100",
        "SELECT sum(x) OVER (), avg(x) OVER (), min(n) OVER (), max(t) OVER (), sum(f) OVER () "
        "FROM s_ag WHERE x > 100",
        "SELECT x, sum(x) OVER (ORDER BY x), avg(big) OVER (), max(n) OVER () FROM s_ag "
        "ORDER BY x",
        # Values PostgreSQL reads.
        "SELECT make_timestamp(2024, 2, 29, 12, 30, 15.5), make_time(8, 15, 23.25)",
        "SELECT make_timestamp(2024, 2, 29, 12, 30, 60)",
        "SELECT make_timestamp(2023, 2, 29, 12, 30, 0)",
        "SELECT array_length(ARRAY[[1, 2], [3, 4]], 2), array_length(ARRAY[[1, 2], [3, 4]], 1), "
        "array_length(ARRAY[[1, 2, 5], [3, 4, 6]], 2), array_length(ARRAY[1, 2], 2), "
        "array_length(ARRAY[1, 2], 0)",
        "SELECT '{\"a\":{\"b\":1}}'::json ->> 'a', '{\"a\":{\"b\":1}}'::json -> 'a', "
        "'{\"a\": [1,  2]}'::json -> 'a', '{\"a\":{\"b\":1}}'::jsonb ->> 'a'",
        "SELECT '{\"a\": {\"b\" : \"x\"}}'::json #> '{a}', '{\"a\": {\"b\" : \"x\"}}'::json "
        "#>> '{a,b}', '[1, {\"c\":2}]'::json -> 1",
        "SELECT 'NaN'::numeric, ' nan '::numeric, 'NaN'::numeric = 'NaN'::numeric, "
        "'NaN'::numeric > 1e30, 'NaN'::numeric + 1, 2 * 'NaN'::numeric",
        "SELECT 'NaN'::numeric(6,2), CAST('NaN' AS NUMERIC)",
        "SELECT round('NaN'::numeric, 2), abs('NaN'::numeric), sign('NaN'::numeric), "
        "sqrt('NaN'::numeric), 'NaN'::numeric % 2, greatest(1, 'NaN'::numeric)",
        "SELECT 'NaN'::numeric::int",
        "INSERT INTO nums VALUES (1, 1.50), (2, 'NaN'), (3, -7), (4, 'NaN'), (5, NULL)",
        "SELECT id, v FROM nums ORDER BY v, id",
        "SELECT id, v FROM nums ORDER BY v DESC NULLS LAST, id",
        "SELECT id FROM nums WHERE v = 'NaN' ORDER BY id",
        "SELECT id FROM nums WHERE v > 0 ORDER BY id",
        "SELECT max(v), min(v), count(DISTINCT v) FROM nums",
        "SELECT v, count(*) FROM nums GROUP BY v ORDER BY v",
        "SELECT v + 1, v * 0 FROM nums WHERE id = 2",
        "SELECT sum(v), avg(v), stddev(v), variance(v) FROM nums",
        "SELECT stddev(v), var_pop(v) FROM nums WHERE id < 4",
        # Quoted type names, as catalog readers write them; a CASE in another's condition.
        "SELECT CAST(n AS \"numeric\"), CAST(x AS \"int4\"), x::\"int8\", "
        "CAST(NULL AS \"interval\") FROM s_ag ORDER BY 1",
        "SELECT CASE WHEN x <= CASE WHEN x > 1 THEN 2 ELSE 3 END THEN f ELSE f END AS c, "
        "CASE WHEN (SELECT true) THEN ts END FROM s_ag ORDER BY x",
        # Sampled tables, nested joins and the pattern operators.
        "SELECT count(*), sum(x) FROM s_ag TABLESAMPLE SYSTEM (100) REPEATABLE (3)",
        "SELECT count(*) FROM s_ag TABLESAMPLE SYSTEM (101)",
        "SELECT count(*) FROM s_ag TABLESAMPLE BERNOULLI (100) REPEATABLE (NULL)",
        "SELECT count(*) FROM s_ag TABLESAMPLE reservoir (5)",
        "SELECT count(*) FROM s_ag TABLESAMPLE BERNOULLI (1, 2)",
        "SELECT a.x, b.x, c.x FROM s_ag a LEFT JOIN s_ag b JOIN s_ag c ON c.x = b.x "
        "ON b.x = a.x + 5 ORDER BY 1",
        "SELECT t ~~ 'a%', t !~~* 'B%', v ~~* 'X' FROM s_ag ORDER BY x",
    ]
)

# Expressions typed from their text alone, announced as PostgreSQL announces them.
EXPRESSIONS = [
    # CASE: the branches' common type.
    "CASE WHEN true THEN 1 ELSE 2.5 END", "CASE WHEN false THEN 1 ELSE 2.5 END",
    "CASE WHEN true THEN 1 ELSE 2::bigint END", "CASE WHEN true THEN 1::smallint ELSE 2 END",
    "CASE WHEN true THEN 1.5 ELSE 2::real END", "CASE WHEN true THEN 1 ELSE 2.5::float8 END",
    "CASE WHEN true THEN 'a' ELSE 'b' END", "CASE WHEN true THEN 'a' ELSE NULL END",
    "CASE WHEN true THEN 1 ELSE NULL END", "CASE WHEN true THEN 1 ELSE '2' END",
    "CASE WHEN true THEN 1 ELSE 'x' END", "CASE WHEN true THEN 1 ELSE 'a'::text END",
    "CASE WHEN true THEN 'a'::varchar ELSE 'b'::text END",
    "CASE WHEN true THEN DATE '2024-01-01' ELSE TIMESTAMP '2024-01-02 03:04:05' END",
    "CASE WHEN false THEN DATE '2024-01-01' ELSE now() END",
    "CASE WHEN true THEN x ELSE n END", "CASE WHEN true THEN s ELSE big END",
    "CASE WHEN true THEN f ELSE n END", "CASE x WHEN 1 THEN 'one' ELSE t END",
    "CASE WHEN true THEN true ELSE 'f' END", "CASE WHEN true THEN iv ELSE '1 day' END",
    "CASE WHEN x > 1 THEN j ELSE '{}' END", "CASE WHEN true THEN r ELSE 1 END",
    # COALESCE, NULLIF, GREATEST, LEAST.
    "COALESCE(1, 2.5)", "COALESCE(NULL, 'a')", "COALESCE(1, '2')", "COALESCE(x, 'a')",
    "COALESCE(x, big)", "COALESCE(n, f)", "COALESCE(r, 1)", "COALESCE(t, v)", "COALESCE(d, ts)",
    "COALESCE(NULL, NULL, 3::smallint)", "COALESCE(x, 1::text)", "NULLIF('a', 1)",
    "NULLIF(1, 'a')", "NULLIF(x, 1)", "NULLIF(n, 1)", "NULLIF(t, 'a')", "GREATEST(1, 2.5)",
    "GREATEST(x, s)", "LEAST(n, 1)", "GREATEST(r, 1)", "GREATEST('a', 'b')",
    # Casts, to types the engine keeps as others too.
    "'10.0.0.1'::inet", "CAST('10.0.0.0/8' AS cidr)", "1::oid", "'s_ag'::regclass",
    "'integer'::regtype", "'pg_catalog'::regnamespace", "'a'::name", "1::int2", "1::int8",
    "1::numeric(6,2)", "'1.5'::real", "'1.5'::float8", "'t'::boolean", "'2024-01-02'::date",
    "'12:34'::time", "'12:34+02'::timetz", "'2024-01-02 03:04'::timestamp",
    "'2024-01-02 03:04+00'::timestamptz", "'1 day'::interval", "'{}'::json", "'{}'::jsonb",
    "'a'::varchar(3)", "'a'::char(2)", "'ab'::bytea", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid",
    "CAST(x AS text)", "CAST(n AS int)", "x::numeric", "f::real", "t::varchar",
    # Arithmetic of mixed types.
    "1 + 1", "1 + 2.5", "1 + 2::bigint", "1::smallint + 1::smallint", "1 + 1.5::real",
    "1.5::real * 2::real", "1 / 2", "1.0 / 3", "5 % 3", "5.5 % 2", "2 ^ 3", "2.0 ^ 3", "-x",
    "x + s", "x * big", "n + x", "f - n", "r * 2", "s + s", "@ -5", "|/ 16", "x / 2.0",
    "big % x", "n * f", "r + n",
    # Datetime operators.
    "d + 1", "d - 1", "d - d", "d + iv", "ts + iv", "ts - ts", "now() - ts::timestamptz",
    "iv * 2", "2 * iv", "iv / 2", "iv + iv", "d + '12:00'::time", "'12:00'::time + iv",
    "'12:00'::time - '11:00'::time", "now() + iv", "current_date + 1", "current_date - d",
    # Session words and functions.
    "current_time", "current_date", "current_timestamp", "localtime", "localtimestamp",
    "current_user", "session_user", "user", "current_schema", "current_catalog",
    "current_database()", "current_role", "version()", "pg_backend_pid()", "now()",
    "clock_timestamp()", "statement_timestamp()", "starts_with('abc', 'a')",
    "jsonb_array_length('[1,2]')", "length('abc')", "upper(t)", "substr(t, 1, 1)",
    "abs(x)", "abs(n)", "abs(f)", "round(n)", "round(n, 1)", "round(f)", "round(x)",
    "trunc(n, 1)", "ceil(x)", "floor(f)", "sqrt(x)", "sqrt(n)", "power(2, 3)", "power(n, 2)",
    "mod(x, 3)", "mod(n, 3)", "div(7, 2)", "ln(n)", "log(x)", "log(2, n)", "exp(f)",
    "date_trunc('day', ts)", "date_trunc('day', d)", "date_trunc('day', now())",
    "date_part('year', d)", "extract(year from ts)", "age(ts)",
    "to_char(d, 'YYYY')", "to_timestamp(0)", "to_date('2024-01-02', 'YYYY-MM-DD')",
    "make_date(2024, 1, 2)", "md5(t)", "concat(t, x)", "concat_ws(',', t, x)",
    "json_build_object('a', x)", "jsonb_build_object('a', x)", "to_json(x)", "to_jsonb(t)",
    "j -> 0", "j ->> 0", "'{\"a\":1}'::json -> 'a'", "jsonb_typeof(j)",
    "gen_random_uuid()", "string_to_array(t, ',')", "regexp_replace(t, 'a', 'b')",
    "pg_typeof(x)", "format_type(23, NULL)", "pg_get_userbyid(10)", "to_tsvector('a b')",
    # ARRAY constructor expressions.
    "ARRAY[1, 2]", "ARRAY[1.5]", "ARRAY['a', 'b']", "ARRAY[x, s]", "ARRAY[t]", "ARRAY[d]",
    "ARRAY[1, 2] || 3", "ARRAY[true]", "ARRAY[n]",
    # An untyped literal beside a date, time or interval takes the type the operator needs;
    # instants of two kinds subtract to an interval.
    "INTERVAL '1 day' + '1 hour'", "'1 hour' + iv", "ts + '1 day'", "ts - '2024-01-01'",
    "TIMESTAMPTZ '2024-01-02 00:00+00' - ts", "ts - d", "d - TIMESTAMP '2020-01-01'",
    # Elements resolve to their common type, a sub-array's too; a cast takes each element from it.
    "ARRAY[1, 2.5]", "ARRAY[x, 2.5]", "ARRAY[1::smallint, 2::bigint]", "ARRAY[[1, 2], [3, 4.5]]",
    "ARRAY[1, 2.5]::int[]", "ARRAY[f, 2.5::float8]::int[]", "pg_typeof(ARRAY[1, 2.5])",
    # Scalar sub-selects, with a row and with none.
    "(SELECT 1)", "(SELECT 1.5)", "(SELECT x FROM s_ag LIMIT 1)", "(SELECT n FROM s_ag WHERE false)",
    "(SELECT f::real FROM s_ag WHERE false)", "(SELECT j FROM s_ag WHERE false)",
    "(SELECT '{}'::json WHERE false)", "(SELECT d FROM s_ag WHERE false)",
    "(SELECT max(x) FROM s_ag)", "(SELECT count(*) FROM nothing)", "(SELECT t FROM s_ag LIMIT 1)",
    "(SELECT iv FROM s_ag WHERE false)",
]

# Query forms whose column types come from resolving their branches: set operations and VALUES
# (an unknown literal takes the type it meets, or is refused), aggregates and window functions
# over rows and over none, scalar sub-selects.
QUERY_FORMS = [
    "SELECT 'a' UNION SELECT 1", "SELECT 1 UNION SELECT 'a'", "SELECT 1 UNION SELECT '2'",
    "SELECT 1 UNION SELECT 'a'::text", "SELECT 1 UNION SELECT 2.5 ORDER BY 1",
    "SELECT 1 UNION ALL SELECT 2::bigint", "SELECT 1::smallint UNION SELECT 2::smallint",
    "SELECT 1.5::real UNION ALL SELECT 2", "SELECT 1.5 UNION ALL SELECT 2::real",
    "SELECT NULL UNION SELECT 1 ORDER BY 1", "SELECT NULL UNION ALL SELECT NULL", "SELECT 'a' UNION SELECT 'b' ORDER BY 1",
    "SELECT DATE '2024-01-01' AS d UNION ALL SELECT TIMESTAMP '2024-01-02 00:00'",
    "SELECT DATE '2024-01-01' AS d UNION ALL SELECT '2024-01-03'",
    "SELECT true UNION SELECT 'f' ORDER BY 1", "SELECT true UNION SELECT 'maybe'",
    "SELECT true UNION SELECT 1", "SELECT 1 INTERSECT SELECT 'a'", "SELECT 1 EXCEPT SELECT 1.0",
    "SELECT x FROM s_ag UNION SELECT 'a'", "SELECT x FROM s_ag UNION SELECT '7' ORDER BY 1",
    "SELECT x FROM s_ag UNION ALL SELECT n FROM s_ag ORDER BY 1",
    "SELECT t FROM s_ag UNION ALL SELECT v FROM s_ag ORDER BY 1",
    "SELECT j FROM s_ag UNION ALL SELECT '[]' ORDER BY 1",
    "SELECT x, 'a' FROM s_ag UNION ALL SELECT 1, NULL ORDER BY 1",
    "SELECT x FROM nothing UNION SELECT n FROM nothing",
    "VALUES (1), (2.5)", "VALUES (1), ('a')", "VALUES ('a'), (1)", "VALUES (1), ('2')",
    "VALUES (1, 'a'), (2, 'b')", "VALUES (NULL), (1::bigint)", "VALUES (true), ('f')",
    "VALUES (DATE '2024-01-01'), ('2024-01-02')", "VALUES (1), (1.5::real)",
    "VALUES ('a'), (NULL)", "VALUES (1::text), (2)", "VALUES (now()), (NULL)",
    "SELECT * FROM (VALUES (1), (2.5)) v(a)", "SELECT a + 1 FROM (VALUES (1), (2)) v(a)",
    "SELECT count(*) FROM s_ag", "SELECT count(*) FROM nothing", "SELECT sum(x), avg(x) FROM nothing",
    "SELECT min(d), max(ts), sum(iv) FROM nothing", "SELECT sum(r), avg(r), sum(f) FROM s_ag",
    "SELECT max(j::text), min(t) FROM nothing", "SELECT json_agg(x), jsonb_agg(t) FROM nothing",
    "SELECT string_agg(t, ',') FROM nothing", "SELECT bool_and(flag) FROM nothing",
    "SELECT row_number() OVER (), rank() OVER (ORDER BY x), dense_rank() OVER () FROM s_ag",
    "SELECT ntile(2) OVER (), percent_rank() OVER (), cume_dist() OVER () FROM s_ag",
    "SELECT lag(n) OVER (), lead(t) OVER (), first_value(d) OVER (), last_value(f) OVER () FROM s_ag",
    "SELECT sum(x) OVER (), avg(n) OVER (), count(*) OVER () FROM nothing",
    "SELECT x FROM s_ag WHERE x = (SELECT min(x) FROM s_ag)",
    "SELECT COALESCE(d, ts) AS c, CASE WHEN x > 1 THEN d ELSE ts END AS e FROM s_ag ORDER BY x",
    "SELECT CASE WHEN true THEN DATE '2024-01-01' ELSE TIMESTAMP '2024-01-02 03:04:05' END AS c",
    "SELECT (SELECT n FROM s_ag WHERE false) AS n FROM s_ag",
    "SELECT (SELECT max(n) FROM s_ag WHERE false) AS m, (SELECT count(*) FROM s_ag WHERE false) AS c",
]

# pg_typeof names the type RowDescription announces, for the resolved constructs, the casts to
# types the engine keeps as others and the scalar sub-selects (with a row and with none).
TYPEOF = [
    "CASE WHEN true THEN 1 ELSE 2.5 END", "CASE WHEN true THEN 1.5 ELSE 2::real END",
    "CASE WHEN true THEN iv ELSE '1 day' END", "CASE WHEN x > 1 THEN j ELSE '{}' END",
    "COALESCE(r, 1)", "COALESCE(d, ts)", "COALESCE(x, big)", "GREATEST(x, s)",
    "'10.0.0.1'::inet", "CAST('10.0.0.0/8' AS cidr)", "1::oid", "x::oid", "'s_ag'::regclass",
    "'integer'::regtype", "'a'::name", "'a'::varchar(3)", "'a'::char(2)", "'ab'::bytea",
    "'12:34+02'::timetz", "current_time", "current_user", "starts_with('abc', 'a')",
    "jsonb_array_length('[1,2]')", "round(n, 1)", "sqrt(x)", "d - d", "ts - ts", "iv * 2",
    "(SELECT n FROM s_ag WHERE false)", "(SELECT f::real FROM s_ag WHERE false)",
    "(SELECT j FROM s_ag WHERE false)", "(SELECT count(*) FROM nothing)",
    "(SELECT d FROM s_ag ORDER BY x LIMIT 1)",
]


def typed_statements():
    """(statement, whether only its column types are compared): every expression's type over a
    row and over none (where no value can hint at it), pg_typeof's answers, the query forms."""
    for e in EXPRESSIONS:
        for where in ("WHERE x = 1", "WHERE false"):
            yield f"SELECT {e} AS v FROM s_ag {where}", True
    for e in TYPEOF:
        yield f"SELECT pg_typeof({e}) AS t FROM s_ag WHERE x = 1", False
    for sql in QUERY_FORMS:
        yield sql, "now()" in sql


def types_only(result):
    """What RowDescription says (or the SQLSTATE), without the rows."""
    return result if result[0] == "error" else result[:2]


def answer(replies):
    """What a client reads: column names and type OIDs, rows and tag; or the SQLSTATE."""
    columns, rows, tag = [], [], None
    for kind, body in replies:
        if kind == "E":
            return ("error", fields(body).get("C"))
        if kind == "T":
            at = 2
            for _ in range(struct.unpack("!h", body[:2])[0]):
                end = body.index(b"\0", at)
                oid = struct.unpack("!i", body[end + 7:end + 11])[0]
                columns.append((body[at:end].decode(), oid))
                at = end + 19
        elif kind == "D":
            rows.append(data_row(body))
        elif kind == "C":
            tag = body.rstrip(b"\0").decode()
    return ("rows", columns, rows, tag)


def run(session, protocol, sql):
    if protocol == "simple":
        session.send(b"Q", sql.encode() + b"\0")
        return answer(session.until_ready())
    session.parse(sql)
    session.bind([])
    session.describe("P")
    session.execute()
    return answer(session.sync())


def fixture_loads(kiv, pg, fixture):
    """Runs the fixture on both servers; says where and answers False if either refuses a line."""
    for sql in fixture:
        for name, session in (("qorkivdb", kiv), ("postgresql", pg)):
            result = run(session, "simple", sql)
            if result[0] == "error":
                print(f"fixture failed on {name}: {sql}\n  {result}")
                return False
    return True


def differs(label, sql, ours, theirs):
    """Says how the two servers' answers differ; True when they do."""
    if ours == theirs:
        return False
    print(f"DIFF ({label}) {sql}\n  qorkivdb:   {ours}\n  postgresql: {theirs}")
    return True


def main():
    kiv, pg = Session(KIV_PORT, "admin"), Session(PG_PORT, "postgres")
    if not fixture_loads(kiv, pg, FIXTURE):
        return 1
    failures = 0
    for protocol in ("simple", "extended"):
        for sql in STATEMENTS:
            if protocol == "extended" and sql.startswith("INSERT"):
                continue
            failures += differs(protocol, sql, run(kiv, protocol, sql), run(pg, protocol, sql))
    typed = 0
    for protocol in ("simple", "extended"):
        for sql, only_types in typed_statements():
            ours, theirs = run(kiv, protocol, sql), run(pg, protocol, sql)
            if only_types:
                ours, theirs = types_only(ours), types_only(theirs)
            typed += 1
            failures += differs(protocol, sql, ours, theirs)
    print(f"{2 * len(STATEMENTS) + typed} statements compared, {failures} differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
