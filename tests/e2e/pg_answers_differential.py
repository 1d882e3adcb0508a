"""Answers compared with PostgreSQL 15 over a raw protocol-3 connection. Values: DISTINCT,
DISTINCT ON and GROUP BY over jsonb documents equal by value but written apart, WITH ORDINALITY
over every table function in FROM, arrays with written bounds through the array functions and
operators, several set-returning items in one select list (sub-selects among their arguments) run
in lockstep, and timetz and time moved by intervals around the clock; each through the simple and
the extended protocol. Then parameters no client declared, as node-postgres sends them (Parse
without types, Describe, Bind, Execute): the parameter types, the column types and the rows must
be PostgreSQL's exactly."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from extended_protocol import column_types, data_rows, error_codes, parameter_types  # noqa: E402
# pg_values_differential reads both servers' ports from the command line.
from pg_values_differential import differ, statement_runs  # noqa: E402


FIXTURE = [
    "CREATE TABLE docs (id INT, j JSONB)",
    "INSERT INTO docs VALUES (1, '{\"a\": 1, \"b\": 2}'), (2, '{\"b\": 2, \"a\": 1.0}'), "
    "(3, '[1, 2.50]'), (4, '[1.0, 2.5]'), (5, '1e2'), (6, '100'), (7, '\"x\"'), (8, NULL), "
    "(9, '{\"a\": 1.00, \"b\": 2.0}')",
    "CREATE TABLE m8 (id INT)",
    "INSERT INTO m8 VALUES (2), (5)",
    "CREATE TABLE bt (b BOOLEAN, a INT[], n NUMERIC, t TEXT, x INT)",
    "INSERT INTO bt VALUES (true, '{1,2,3}', 1.5, 'x', 1)",
    "CREATE TABLE bounded (id INT, a INT[])",
    "INSERT INTO bounded VALUES (1, '[3:4]={1,2}'), (2, '[0:2]={7,NULL,7}'), (3, '{5,6}')",
]

STATEMENTS = [
    # jsonb documents equal by value are one key, however they were written.
    "SELECT DISTINCT ON (j) j FROM docs ORDER BY j, id",
    "SELECT count(*) FROM (SELECT DISTINCT ON (j) j FROM docs) d",
    "SELECT count(*) FROM (SELECT DISTINCT j FROM docs) d",
    "SELECT j, count(*) FROM docs GROUP BY j ORDER BY j",
    "SELECT DISTINCT ON (j -> 'a') id, j -> 'a' FROM docs WHERE j ? 'a' ORDER BY j -> 'a', id",
    "SELECT count(DISTINCT j) FROM docs",
    "SELECT DISTINCT ON (n) n FROM (VALUES (1.0), (1), (1.00), (2)) v(n) ORDER BY n",
    # WITH ORDINALITY numbers the rows of every table function.
    "SELECT * FROM jsonb_array_elements_text('[\"a\", \"b\", null]') WITH ORDINALITY",
    "SELECT * FROM jsonb_array_elements('[1, {\"k\": 2}]') WITH ORDINALITY",
    "SELECT * FROM json_array_elements_text('[\"p\", \"q\"]') WITH ORDINALITY AS t(v, n)",
    "SELECT * FROM jsonb_each('{\"a\": 1, \"b\": [2]}') WITH ORDINALITY",
    "SELECT * FROM jsonb_each_text('{\"a\": 1, \"b\": \"s\"}') WITH ORDINALITY AS e(k, v, o)",
    "SELECT * FROM json_each('{\"a\": null}') WITH ORDINALITY",
    "SELECT * FROM jsonb_object_keys('{\"b\": 1, \"a\": 2}') WITH ORDINALITY",
    "SELECT * FROM jsonb_object_keys('{\"b\": 1}') WITH ORDINALITY k",
    "SELECT * FROM generate_series(1, 3) WITH ORDINALITY t(v, n)",
    "SELECT * FROM unnest(ARRAY['x', 'y']) WITH ORDINALITY",
    "SELECT * FROM regexp_split_to_table('a,b', ',') WITH ORDINALITY",
    "SELECT d.id, e.value, e.ordinality FROM docs d, jsonb_array_elements(d.j) WITH ORDINALITY e "
    "WHERE jsonb_typeof(d.j) = 'array' ORDER BY d.id, e.ordinality",
    # Written bounds go through the array functions and operators as PostgreSQL keeps them.
    "SELECT '[3:4]={1,2}'::int[] || 3, 3 || '[3:4]={1,2}'::int[], '[3:4]={1,2}'::int[] || '{9}'::int[]",
    "SELECT '{9}'::int[] || '[3:4]={1,2}'::int[], '{}'::int[] || '[3:4]={1,2}'::int[]",
    "SELECT array_append('[3:4]={1,2}'::int[], 3), array_prepend(0, '[3:4]={1,2}'::int[])",
    "SELECT array_cat('[3:4]={1,2}'::int[], '{5}'), array_cat('[-1:0]={a,b}'::text[], '{c}')",
    "SELECT array_position('[3:4]={1,2}'::int[], 2), array_position('[3:4]={1,2}'::int[], 1, 4), "
    "array_position('[3:5]={1,2,1}'::int[], 1, 4), array_position('[3:5]={1,2,1}'::int[], 1, 1)",
    "SELECT array_positions('[0:2]={7,NULL,7}'::int[], 7), array_positions('[3:4]={1,2}'::int[], 9)",
    "SELECT array_remove('[3:4]={1,2}'::int[], 1), array_remove('[3:4]={1,2}'::int[], 2), "
    "array_remove('[3:3]={1}'::int[], 1)",
    "SELECT array_replace('[3:4]={1,2}'::int[], 1, 9), array_replace('{1,NULL,1}'::int[], NULL, 0), "
    "array_replace(ARRAY['a', 'b'], 'b', 'c')",
    "SELECT ('[3:4]={1,2}'::int[])[3], ('[3:4]={1,2}'::int[])[3:4], ('[3:4]={1,2}'::int[])[1]",
    "SELECT array_lower('[3:4]={1,2}'::int[], 1), array_upper('[3:4]={1,2}'::int[], 1), "
    "array_dims('[3:4]={1,2}'::int[]), array_length('[3:4]={1,2}'::int[], 1)",
    "SELECT id, a || 0, array_append(a, 8), array_position(a, 7), array_remove(a, 7), "
    "array_dims(a) FROM bounded ORDER BY id",
    # Set-returning items run in lockstep, to the longest; sub-selects among their arguments.
    "SELECT generate_series(1, (SELECT max(id) FROM m8)), generate_series(id, id + 1) FROM m8 "
    "ORDER BY 2, 1",
    "SELECT id, generate_series(1, id), generate_series(1, 2) FROM m8 ORDER BY 1, 2",
    "SELECT generate_series(1, 3), unnest(ARRAY['a', 'b'])",
    "SELECT unnest(ARRAY[1, 2]), generate_series((SELECT min(id) FROM m8), 3)",
    "SELECT generate_series(1, (SELECT count(*) FROM m8)) AS g ORDER BY g DESC",
    # Times of day move around the clock, the zone kept.
    "SELECT '10:00+02'::timetz + interval '1 hour', '23:30+02'::timetz + interval '1 hour', "
    "'10:00+02'::timetz - interval '11 hours', interval '1 hour' + '10:00+02'::timetz",
    "SELECT '10:00:30.5-05:30'::timetz + interval '1 day 2 hours', "
    "'00:10+00'::timetz - interval '20 minutes'",
    "SELECT time '23:30' + interval '1 hour', time '01:00' - interval '2 hours', "
    "interval '25 hours' + time '00:00', time '12:00' + interval '1 month'",
    "SELECT pg_typeof(time '10:00' + interval '1 hour'), pg_typeof(current_time + interval '1 hour')",
]

# Undeclared parameters: Parse names no type; the statement's text tells them, as PostgreSQL
# infers them.
PARAMETERS = [
    ("SELECT generate_series(1, $1)", ["3"]),
    ("SELECT generate_series(1, $1), $2::text", ["2", "z"]),
    ("SELECT unnest(a), $1::int FROM bt", ["7"]),
    ("SELECT coalesce($1, b) FROM bt", ["t"]),
    ("SELECT coalesce(b, $1) FROM bt", ["f"]),
    ("SELECT coalesce($1, b) FROM bt", [None]),
    ("SELECT coalesce($1, a) FROM bt", ["{1,2,3}"]),
    ("SELECT coalesce($1, a) FROM bt", ['{"1","2","3"}']),
    ("SELECT coalesce($1, n) FROM bt", ["2.50"]),
    ("SELECT coalesce($1, x) FROM bt", ["2"]),
    ("SELECT coalesce($1, t) FROM bt", ["2"]),
    ("SELECT coalesce($1, $2, n) FROM bt", [None, "2.5"]),
    ("SELECT greatest($1, x) FROM bt", ["3"]),
    ("SELECT nullif($1, x) FROM bt", ["1"]),
    ("SELECT round($1)", ["2.5"]),
    ("SELECT round($1)", ["3.5"]),
    ("SELECT round($1, 1)", ["2.45"]),
    ("SELECT round(n, $1) FROM bt", ["0"]),
    ("SELECT abs($1), sqrt($2)", ["-2.5", "2"]),
    ("SELECT floor($1), ceil($1)", ["2.5"]),
    ("SELECT power($1, 2), exp($2), ln($2), sign($1)", ["3", "1"]),
    ("SELECT $1 + 1", ["2"]),
    ("SELECT upper($1), length($1)", ["abc"]),
]


def described(peer, sql, values):
    """Parse without types, Describe the statement, then Bind, Execute and Sync: the parameter
    and column types by their exact OIDs (no family stands for two), the rows and any
    SQLSTATE."""
    peer.parse(sql)
    peer.describe("S")
    peer.bind(values)
    peer.execute()
    replies = peer.sync()
    types = [f"parameter {oid}" for oid in parameter_types(replies)]
    types += [f"{name} {oid}" for name, oid in column_types(replies)]
    return ("rows", types, data_rows(replies), error_codes(replies))


def main():
    runs = statement_runs(STATEMENTS, [])
    runs += [("described", f"{sql} {values}", lambda p, s=sql, v=values: described(p, s, v))
             for sql, values in PARAMETERS]
    return differ(FIXTURE, runs)


if __name__ == "__main__":
    sys.exit(main())
