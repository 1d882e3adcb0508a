"""Array columns and array casts on QorkivDB and PostgreSQL 15 through psycopg2: each statement's
outcome (the type OIDs of its columns, its rows as the driver reads them, or the SQLSTATE of its
refusal), a bound parameter into an array column, COPY into one, and the rows left after refused
statements; then arrays built by expressions (quoting, several dimensions, unnest's element type)
and JSON values (row_to_json, jsonb equality by value, the type of ->); arrays compared, sorted
and grouped by their element type."""
import io
import os
import sys

import psycopg2

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import extended_protocol  # noqa: E402  (the raw protocol-3 session)
from everyday_sql_differential import answer  # noqa: E402

OURS, PG = int(sys.argv[1]), int(sys.argv[2])

SETUP = [
    "CREATE TABLE ta (id int, t text[], n int[], b bigint[], s smallint[], v varchar(3)[], "
    "d numeric(5,2)[], f float8[], r real[], flag boolean[], dt date[], ts timestamp[], "
    "tz timestamptz[], u uuid[], j jsonb[], tm time[], iv interval[])",
    "CREATE TABLE tx (id int, t text[], ia int[], x jsonb, js json)",
    "INSERT INTO tx VALUES (1, '{\"{x}\"}', '{10,15}', '{\"a\":1,\"b\":2}', '{\"n\": {\"k\": 1}}'), "
    "(2, '{}', '{{1,2},{3,NULL}}', '{\"b\":2,\"a\":1}', '[1]'), "
    "(3, NULL, NULL, '{\"a\":1.0}', NULL), (4, NULL, NULL, '{\"a\":1, \"a\":1}', NULL)",
]

# Values each column type takes or refuses; every statement runs on both servers.
INSERTS = [
    "INSERT INTO ta (id, t, n) VALUES (1, '{ a , \"b c\" , \"\" , \"NULL\", null, \"x\\\"y\" }', "
    "'{ 1 , -2 ,NULL}')",
    "INSERT INTO ta (id, n, b, s) VALUES (2, '{{1,2},{3,4}}', '{9000000000}', '{-3}')",
    "INSERT INTO ta (id, v, d, f, r, flag) VALUES (3, '{ab,\"c \"}', '{1.005,2}', "
    "'{1.5,-0,Infinity}', '{0.1}', '{t,FALSE,yes}')",
    "INSERT INTO ta (id, dt, ts, tz, u) VALUES (4, '{2024-01-02}', '{\"2024-01-02 03:04:05\"}', "
    "'{\"2024-01-02 03:04:05+00\"}', '{A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11}')",
    "INSERT INTO ta (id, j, tm, iv) VALUES (5, '{\"{\\\"a\\\": 1}\"}', '{10:11:12}', "
    "'{\"1 day\",\"2 hours\"}')",
    "INSERT INTO ta (id, t, n) VALUES (6, '{}', '  {}  ')",
    "INSERT INTO ta (id, t) VALUES (9, '{a,b')",
    "INSERT INTO ta (id, t) VALUES (9, 'a,b')",
    "INSERT INTO ta (id, t) VALUES (9, '{a,,b}')",
    "INSERT INTO ta (id, t) VALUES (9, '{a}x')",
    "INSERT INTO ta (id, n) VALUES (9, '{{1,2},{3}}')",
    "INSERT INTO ta (id, n) VALUES (9, '{1,{2}}')",
    "INSERT INTO ta (id, n) VALUES (9, '{1}'), (10, '{x}')",
    "INSERT INTO ta (id, n) VALUES (9, '{1.5}')",
    "INSERT INTO ta (id, n) VALUES (9, '{3000000000}')",
    "INSERT INTO ta (id, v) VALUES (9, '{abcd}')",
    "INSERT INTO ta (id, d) VALUES (9, '{1000}')",
    "INSERT INTO ta (id, flag) VALUES (9, '{maybe}')",
    "INSERT INTO ta (id, dt) VALUES (9, '{2024-13-01}')",
    "INSERT INTO ta (id, u) VALUES (9, '{nope}')",
    "INSERT INTO ta (id, j) VALUES (9, '{\"{\"}')",
    "UPDATE ta SET t = '{x' WHERE id = 1",
    "UPDATE ta SET n = '{7, 8}' WHERE id = 6",
]

QUERIES = [
    "SELECT * FROM ta ORDER BY id",
    "SELECT id, t[2], n[1], array_to_string(t, '|') FROM ta WHERE n = '{ 1 , -2 , NULL }'",
    "SELECT id FROM ta WHERE 8 = ANY(n) AND n <> '{7, 9}' AND n = '{ 7 , 8 }'",
    "SELECT '{ 1 , 2 }'::int[], CAST('{a, \"b c\"}' AS text[]), '{{1,2},{3,4}}'::int[], "
    "'{}'::int[], '{1.5}'::numeric[], '{t}'::boolean[]",
    "SELECT '{a,b'::text[]",
    "SELECT '{1,x}'::int[]",
    "SELECT CAST('{1,x}' AS int[])",
    # psycopg2 reads no bounds: the texts are compared.
    "SELECT '[1:2]={1,2}'::int[], '[0:1] = {1,2}'::int[]::text, "
    "'[1:2][-1:0]={{a,b},{c,d}}'::text[]::text",
    "SELECT '[1:3]={1,2}'::int[]",
    "SELECT '[2:1]={}'::int[]",
    "SELECT '{x}'::date[]",
    "SELECT '{2024-13-01}'::date[]",
    "SELECT '{abc}'::float8[]",
    "SELECT '{1.5, -2}'::real[], '{\"2024-01-02 03:04\"}'::timestamp[]",
    "SELECT pg_typeof(t), pg_typeof(n), pg_typeof(v), pg_typeof(ARRAY[1,2] || 3) FROM ta "
    "WHERE id = 1",
    "SELECT unnest(ARRAY[1.5])",
    "SELECT unnest(ARRAY[1, 2] || 3)",
    "SELECT unnest('{7,8}'::bigint[])",
    "SELECT unnest(n) FROM ta WHERE id = 1",
    "SELECT format_type(atttypid, atttypmod), atttypid::int FROM pg_attribute "
    "WHERE attrelid = 'ta'::regclass AND attnum > 0 ORDER BY attnum",
    "SELECT column_name::text, data_type::text, udt_name::text FROM information_schema.columns "
    "WHERE table_name = 'ta' AND column_name <> 'id' ORDER BY ordinal_position",
    # Elements in braces, quotes and blanks are written quoted by every road out.
    "SELECT ARRAY['{z}']::text, array_append(ARRAY['{x}'], 'z')::text, "
    "ARRAY['a b', '', 'NULL', 'x\"y', 'a\\b', NULL, ' ']::text",
    "SELECT array_cat(ARRAY['{x}'], ARRAY['a b'])::text, array_prepend('{y}', ARRAY['q'])::text, "
    "(ARRAY['{a}'] || 'b'::text)::text, string_to_array('{a},b c', ',')::text",
    "SELECT array_agg(x)::text FROM (VALUES ('{a}'), ('b c'), (NULL)) v(x)",
    "SELECT array_agg(x)::text FROM (VALUES (ARRAY[1,2]), (ARRAY[3,4])) v(x)",
    "UPDATE tx SET t = array_append(t, 'z') WHERE id = 1 RETURNING t::text",
    "SELECT t::text, t[1], array_prepend('{w}', t)::text FROM tx WHERE id = 1",
    # Multidimensional arrays.
    "SELECT ARRAY[ARRAY[1,2],ARRAY[3,4]]::text, ARRAY[[1,2],[3,4]]::text, "
    "ARRAY[ARRAY['{a}','b']]::text, array_cat(ARRAY[[1,2]], ARRAY[3,4])::text",
    # (The element type a multidimensional subscript announces is not compared: cast.)
    "SELECT ('{{1,2},{3,4}}'::int[])[2][1]::int, ('{{1,2},{3,4}}'::int[])[1:1]::text, "
    "('{{1,2},{3,4}}'::int[])[2]::int, ('{{1,2},{3,4}}'::int[])[1:2][2:2]::text, "
    "('{{1,2},{3,4}}'::int[])[2:][:1]::text, (ARRAY[1,2,3])[5:6]::text",
    "SELECT ia[2][1]::int, ia[2][2]::int, ia[1:1]::text, cardinality(ia) FROM tx WHERE id = 2",
    "SELECT cardinality(ARRAY[[1,2],[3,4]]), cardinality('{{{1},{2}},{{3},{4}}}'::int[])",
    "SELECT array_position(ARRAY['a','b','a'], 'a', 2), array_position(ARRAY['a','b','a'], 'a', 4), "
    "array_position(ARRAY[1,2,1], 1, 2)",
    "SELECT array_position(ARRAY['a'], 'a', NULL)",
    # unnest keeps its elements' type and zips several arrays.
    "SELECT * FROM unnest(ARRAY[1,2], ARRAY['a','b','c'])",
    "SELECT sum(e), pg_typeof(min(e))::text FROM tx, unnest(ia) e WHERE id = 1",
    "SELECT e, pg_typeof(e)::text FROM tx, unnest(ia) e WHERE id = 1 ORDER BY e",
    # JSON: NULL rows, arrays as JSON arrays, jsonb equality on the value, -> keeps the type.
    "SELECT row_to_json(NULL::record)::text, row_to_json(NULL)::text",
    "SELECT row_to_json(CASE WHEN false THEN NULL::record ELSE NULL::record END)::text FROM tx "
    "WHERE id = 1",
    "SELECT row_to_json(t)::text FROM (SELECT ARRAY[1,2] AS d, ARRAY['a','{b}'] AS e, "
    "ARRAY[[true],[false]] AS f) t",
    "SELECT row_to_json(s)::text FROM (SELECT id, t, ia FROM tx) s WHERE id = 2",
    "SELECT to_json(ia)::text, json_build_object('t', t, 'ia', ia)::text FROM tx WHERE id = 2",
    "SELECT x::text FROM tx ORDER BY id",
    "SELECT count(DISTINCT x), count(*) FROM tx",
    "SELECT count(*) FROM tx GROUP BY x ORDER BY 1",
    "SELECT count(*) FROM tx a, tx b WHERE a.x = b.x",
    "SELECT pg_typeof(js -> 'n')::text, pg_typeof(x -> 'a')::text, pg_typeof(js ->> 'n')::text, "
    "(js -> 'n')::text FROM tx WHERE id = 1",
    # Arrays compare, sort and group element by element in their element type.
    "SELECT '{10}'::int[] > '{9}'::int[], ARRAY[10] > ARRAY[9], '{1.0}'::numeric[] = '{1}'::numeric[], "
    "'{10}'::text[] < '{9}'::text[], '{{1,2}}'::int[] > '{1,2}'::int[], "
    "'{9,NULL}'::int[] > '{9,1}'::int[], '{-0}'::float8[] = '{0}'::float8[]",
    "SELECT a FROM (VALUES ('{10}'::int[]), ('{9}'::int[]), ('{9,1}'::int[])) v(a) ORDER BY a DESC",
    "SELECT id, n FROM ta WHERE n IS NOT NULL ORDER BY n, id",
    "SELECT id, t FROM ta WHERE t IS NOT NULL ORDER BY t DESC, id",
    "SELECT id FROM ta WHERE n > '{5}' ORDER BY id",
    "SELECT min(n), max(n), min(t), max(t), max(b), min(dt) FROM ta",
    "SELECT count(DISTINCT v), count(*) FROM (VALUES ('{1.0}'::numeric[]), ('{1}'::numeric[]), "
    "('{1.00,2}'::numeric[]), ('{1,2}'::numeric[])) t(v)",
    "SELECT count(*) FROM (VALUES ('{1.0}'::numeric[]), ('{1}'::numeric[]), ('{2}'::numeric[])) t(v) "
    "GROUP BY v ORDER BY 1",
]


# Statements bound through the extended protocol, each parameter a text: the parameter types
# the statement is described with, then its answer.
BOUND = [
    ("INSERT INTO ta (id, n) VALUES (40, $1)", ["{4, 5}"]),
    ("INSERT INTO ta (id, n) VALUES (41, $1)", ["{4,x}"]),
    ("INSERT INTO ta (id, t) VALUES (42, $1)", ["{\"a b\""]),
    ("SELECT $1::int[], $2::text[]", ["{ 1 , 2 }", "{NULL,\"NULL\",x}"]),
    ("SELECT n FROM ta WHERE id = $1", ["40"]),
    ("SELECT ($1::text[] || $2::text)::text, ($3::int[])[2][1]::int", ["{\"{x}\"}", "z", "{{1,2},{3,4}}"]),
    ("SELECT row_to_json(t)::text FROM (SELECT $1::int[] AS d) t", ["{{1,2},{3,4}}"]),
    ("SELECT count(DISTINCT v) FROM (VALUES ($1::jsonb), ($2::jsonb)) t(v)",
     ["{\"a\":1,\"b\":2}", "{\"b\":2,\"a\":1.0}"]),
]


def bound(port, user, sql, values):
    session = extended_protocol.Session(port, user)
    session.parse(sql)
    session.describe("S")
    session.bind(values)
    session.describe("P")
    session.execute()
    replies = session.sync()
    session.sock.close()
    described = [b for k, b in replies if k == "t"]
    types = extended_protocol.parameter_types(replies) if described else None
    return (types, answer(replies)[:3])


def connect(port, user):
    conn = psycopg2.connect(host="127.0.0.1", port=port, user=user, password="pw",
                            dbname="kivdb", sslmode="disable")
    conn.autocommit = True
    return conn


def outcome(cur, statement, params=None):
    try:
        cur.execute(statement, params)
    except psycopg2.Error as error:
        return ("error", error.pgcode)
    if cur.description is None:
        return ("ok", cur.statusmessage)
    return ("rows", [column.type_code for column in cur.description], cur.fetchall())


def run(port, user):
    conn = connect(port, user)
    cur = conn.cursor()
    for statement in SETUP:
        cur.execute(statement)
    answers = [(s, outcome(cur, s)) for s in INSERTS]
    # A bound parameter: psycopg2 sends a list as ARRAY[...], a text as a quoted literal; the
    # extended protocol's text-format parameter goes through execute with a server-side cursor.
    answers.append(("bound list", outcome(cur, "INSERT INTO ta (id, n) VALUES (20, %s)", ([5, 6],))))
    answers.append(("bound text", outcome(cur, "INSERT INTO ta (id, t) VALUES (21, %s::text[])",
                                          ("{p, \"q r\"}",))))
    answers.append(("bound bad", outcome(cur, "INSERT INTO ta (id, n) VALUES (22, %s::int[])",
                                         ("{1,y}",))))
    try:
        cur.copy_expert("COPY ta (id, n, t) FROM STDIN",
                        io.StringIO("30\t{1, 2}\t{\"a b\",c}\n31\t\\N\t{}\n"))
        answers.append(("copy", "ok"))
    except psycopg2.Error as error:
        answers.append(("copy", error.pgcode))
    try:
        cur.copy_expert("COPY ta (id, n) FROM STDIN", io.StringIO("32\t{1}\n33\t{z}\n"))
        answers.append(("copy bad", "ok"))
    except psycopg2.Error as error:
        answers.append(("copy bad", error.pgcode))
    answers += [(q, outcome(cur, q)) for q in QUERIES]
    answers += [(sql, bound(port, user, sql, values)) for sql, values in BOUND]
    conn.close()
    return answers


def main():
    ours, theirs = run(OURS, "u"), run(PG, "postgres")
    failures = 0
    for (what, mine), (_, peer) in zip(ours, theirs):
        if mine != peer:
            failures += 1
            print(f"DIFFERS: {what}\n  qorkivdb:   {mine}\n  postgresql: {peer}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
