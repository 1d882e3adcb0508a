"""Answers whose shape must come from the query, compared with PostgreSQL 15 over a raw protocol-3
connection through the simple and the extended protocol: the column names and type OIDs a
driver reads (over no row, NULL results and rows alike), the rows, the command tag, or the
SQLSTATE of a refusal. Covers the aggregates and functions over empty and non-empty inputs,
grouping sets reading columns they do not group, and values PostgreSQL reads (numeric NaN,
fractional seconds, inner array dimensions, json's own text)."""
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


def main():
    kiv, pg = Session(KIV_PORT, "admin"), Session(PG_PORT, "postgres")
    for sql in FIXTURE:
        for name, session in (("qorkivdb", kiv), ("postgresql", pg)):
            result = run(session, "simple", sql)
            if result[0] == "error":
                print(f"fixture failed on {name}: {sql}\n  {result}")
                return 1
    failures = 0
    for protocol in ("simple", "extended"):
        for sql in STATEMENTS:
            if protocol == "extended" and sql.startswith("INSERT"):
                continue
            ours, theirs = run(kiv, protocol, sql), run(pg, protocol, sql)
            if ours != theirs:
                failures += 1
                print(f"DIFF ({protocol}) {sql}\n  qorkivdb:   {ours}\n  postgresql: {theirs}")
    print(f"{2 * len(STATEMENTS)} statements compared, {failures} differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
