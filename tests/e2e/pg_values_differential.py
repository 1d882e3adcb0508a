"""Values answered as PostgreSQL 15 answers them: volatile functions evaluated once, boolean
input, NaN and negative zero, float and date ranges, REAL's single precision, the types of AT
TIME ZONE and date_trunc's units, NUMERIC roots, logarithms and powers, arrays in JSON, boolean
casts, pattern comparisons, VALUES column types, width_bucket, DISTINCT aggregates, bytes and
EXTRACT's epoch, without FROM and over table rows. Every statement runs
on QorkivDB and PostgreSQL 15 through the simple and then the extended protocol over a raw
protocol-3 connection; the column types, rows, command tags, SQLSTATEs and messages a client
reads must be equal."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from everyday_sql_differential import TYPE_FAMILIES, Session, answer  # noqa: E402
from extended_protocol import cstr  # noqa: E402

KIV_PORT, PG_PORT = int(sys.argv[1]), int(sys.argv[2])

FIXTURE = [
    "SET TIME ZONE 'UTC'",
    "CREATE TABLE c (id INT)",
    "INSERT INTO c VALUES (1), (2)",
    "CREATE TABLE labels (id INT, label TEXT)",
    "CREATE TABLE flags (id INT PRIMARY KEY, flag BOOLEAN)",
    "CREATE TABLE f (id INT PRIMARY KEY, r FLOAT8, s REAL)",
    "INSERT INTO f VALUES (1, 'NaN', 'NaN'), (2, 1.5, 1.5), (3, -2, -2), (4, 'Infinity', 0.1), "
    "(5, 'NaN', 3.14159265)",
    "CREATE TABLE events (id INT, at TIMESTAMPTZ, plain TIMESTAMP)",
    "INSERT INTO events VALUES (1, '2024-03-05 23:30:00+00', '2024-03-05 23:30:00')",
    "CREATE TABLE amounts (id INT, v NUMERIC, p NUMERIC(10,3))",
    "INSERT INTO amounts VALUES (1, 2, 2.000), (2, 0.5, 10.125), (3, 1234567.89, 0.001)",
    "CREATE TABLE vals (id INT PRIMARY KEY, note TEXT, b BOOLEAN, i INT, n NUMERIC, x FLOAT8, "
    "d DATE, attrs JSONB, raw BYTEA)",
    "INSERT INTO vals VALUES (1, 'x', true, 5, 2.5, 7.5, '2024-01-02', '{\"a\": 1}', 'abc'), "
    "(2, NULL, false, 0, 'NaN', 'NaN', NULL, '{\"a\": 2}', '\\x00ff'), "
    "(3, 'b', NULL, -3, 10, 10, '2024-03-04', '{}', NULL)",
    "CREATE TABLE grouped (g INT, x INT, s TEXT)",
    "INSERT INTO grouped VALUES (1, 3, 'b'), (1, 1, NULL), (1, NULL, 'a'), (2, 2, 'c'), (1, 3, 'b'), "
    "(2, NULL, 'c')",
]

# Both protocols run every statement of this list in order, so a sequence moves alike on both
# servers; each statement that draws from it must draw once.
STATEMENTS = [
    # Volatile functions give one value per row wherever they stand.
    "CREATE SEQUENCE s",
    "SELECT 'x' || nextval('s')",
    "SELECT 'a' || nextval('s') || 'b' || nextval('s')",
    "SELECT (SELECT count(*) FROM c) || '|' || nextval('s')",
    "SELECT nextval('s')::text || '/' || currval('s')",
    "SELECT id, 'n' || nextval('s') FROM c ORDER BY id",
    "INSERT INTO labels VALUES (1, 'n' || nextval('s')), (2, nextval('s') || '')",
    "INSERT INTO labels SELECT id + 10, 'm' || nextval('s') FROM c",
    "SELECT currval('s')",
    "SELECT id, label FROM labels ORDER BY id, label",
    "SELECT length('u' || gen_random_uuid()), random() < 1",
    # now() is one instant through the statement, also read from rows.
    "SELECT now() = now(), now() - now(), current_timestamp = now()",
    "SELECT id, now() = transaction_timestamp() FROM c ORDER BY id",
    "DELETE FROM labels",
    "DROP SEQUENCE s",
    # Boolean input: every spelling PostgreSQL reads, blanks and case ignored.
    "SELECT 'yes'::boolean, 'on'::boolean, 'y'::boolean, 'TRUE'::boolean, ' true '::boolean, "
    "'of'::boolean, 'tr'::bool, '0'::boolean, 'NO'::boolean, 1::boolean, 2::boolean",
    "SELECT CAST('off' AS boolean), CAST(' Yes ' AS boolean), CAST('f' AS boolean)",
    "SELECT 'maybe'::boolean",
    "SELECT 'o'::boolean",
    "SELECT CAST('' AS boolean)",
    "INSERT INTO flags VALUES (1, 'TRUE'::boolean), (2, 'yes'), (3, 'off'), (4, ' N '), (5, 't')",
    "INSERT INTO flags VALUES (6, 'maybe')",
    "SELECT id, flag FROM flags ORDER BY id",
    "SELECT id FROM flags WHERE flag = 'yes'::boolean ORDER BY id",
    "SELECT id FROM flags WHERE flag = 'on' ORDER BY id",
    "DELETE FROM flags WHERE id > 5",
    # NaN equals only NaN and sorts above every number; -0 keeps its sign.
    "SELECT id FROM f WHERE r = 'NaN' ORDER BY id",
    "SELECT id FROM f WHERE r > 1 ORDER BY id",
    "SELECT id FROM f WHERE r <> 'NaN' ORDER BY id",
    "SELECT id, r FROM f ORDER BY r, id",
    "SELECT id, r FROM f ORDER BY r DESC, id",
    "SELECT r, count(*) FROM f GROUP BY r ORDER BY r",
    "SELECT max(r), min(r) FROM f",
    "SELECT 1.0::float8 = 'NaN', 'NaN'::float8 = 'NaN'::float8, 'NaN'::float8 > 'Infinity'::float8",
    "SELECT -0.0::float8, '-0'::float8, 0.0::float8 * -1, '-0'::real",
    "SELECT '1e-400'::float8",
    "SELECT '1e400'::float8",
    "SELECT '1e-50'::real",
    "SELECT '1e-320'::float8 > 0",
    "SELECT date '9999-12-31' + 2147483647",
    "SELECT date '9999-12-31' + 1, date '2024-02-28' + 2",
    # REAL keeps single precision in storage, arithmetic and output.
    "SELECT 0.1::float4 + 0.2::float4, '3.14159265'::real, 0.1::real * 3, 1::real / 3",
    "SELECT id, s, s * 2, s + s FROM f ORDER BY id",
    "SELECT id FROM f WHERE s = 0.1::real",
    "SELECT sum(s), avg(s), sum(s) FILTER (WHERE id < 3) FROM f",
    "SELECT id, sum(s) OVER (ORDER BY id ROWS BETWEEN 1 PRECEDING AND CURRENT ROW) FROM f WHERE id > 2 "
    "ORDER BY id",
    # AT TIME ZONE gives a timestamp from an instant and an instant from a timestamp.
    "SELECT timestamptz '2024-03-05 10:20:30+00' AT TIME ZONE 'UTC'",
    "SELECT timestamp '2024-03-05 10:20:30' AT TIME ZONE 'UTC'",
    "SELECT at AT TIME ZONE 'UTC', plain AT TIME ZONE 'UTC' FROM events",
    "SELECT DATE_TRUNC('day', at AT TIME ZONE 'UTC') FROM events",
    "SELECT pg_typeof(now() AT TIME ZONE 'UTC'), pg_typeof(now()::timestamp AT TIME ZONE 'UTC')",
    # date_trunc takes every unit PostgreSQL knows, singular and plural.
    "SELECT u, date_trunc(u, timestamp '2024-03-17 12:34:56.789123') FROM (VALUES "
    "('microseconds'), ('microsecond'), ('milliseconds'), ('millisecond'), ('ms'), ('second'), "
    "('seconds'), ('minute'), ('mins'), ('hour'), ('day'), ('days'), ('week'), ('weeks'), "
    "('month'), ('quarter'), ('year'), ('decade'), ('century'), ('millennium')) t(u)",
    "SELECT date_trunc('decade', date '2024-11-20'), date_trunc('week', timestamp '2021-01-01')",
    "SELECT date_trunc('fortnight', timestamp '2024-03-17')",
    # NUMERIC roots, logarithms and powers stay NUMERIC, at PostgreSQL's scales.
    "SELECT sqrt(2::numeric), exp(1::numeric), ln(10::numeric), power(2::numeric, 0.5)",
    "SELECT log(100::numeric), log(2, 8), log(2.5, 100.123), ln(0.5), ln(1.05), exp(10.5)",
    "SELECT 2::numeric ^ 64, 2.0 ^ 0.5, 1.5 ^ 3, 2::numeric ^ -2, (-2)::numeric ^ 3",
    "SELECT power(10.0, 20), power(0.0, 0.5), exp(-20::numeric), exp(100::numeric)",
    "SELECT sqrt(v), ln(v), exp(p), log(v), power(v, p) FROM amounts ORDER BY id",
    "SELECT ln(1.00000001), log(10, 1e-10), power(1.0001, 10000), sqrt(1e-20)",
    "SELECT sqrt(2), exp(1), 2 ^ 64, power(2, 0.5::float8)",
    "SELECT ln(0::numeric)",
    "SELECT ln(-1::numeric)",
    "SELECT log(1, 10)",
    "SELECT power(0::numeric, -1)",
    "SELECT power(-8::numeric, 0.5)",
    "SELECT exp(5000::numeric)",
    "SELECT sqrt(-1::numeric)",
    # Arrays in JSON are JSON arrays, their booleans and numbers typed, without and over rows.
    "SELECT jsonb_build_object('arr', ARRAY[1,2]), json_build_object('a', ARRAY['x','y']), "
    "json_build_array(ARRAY[1.5,2], ARRAY['a']), jsonb_build_array(ARRAY[true, false])",
    "SELECT to_json(ARRAY[1,2]), to_jsonb(ARRAY['a',NULL]), row_to_json(ROW(1,'x')), ARRAY[true, 1 > 2]",
    "SELECT id, jsonb_build_object('a', ARRAY[i, i]), to_json(ARRAY[note]), "
    "json_build_array(starts_with(note, 'x'), ARRAY[b], length(note)) FROM vals ORDER BY id",
    # A boolean casts to integer as 1 or 0, an integer to boolean as not zero.
    "SELECT true::int, false::int, 1::boolean, 0::bool, CAST(true AS integer), (1 < 2)::int",
    "SELECT id, b::int, CAST(b AS integer), i::boolean FROM vals ORDER BY id",
    "SELECT true::bigint",
    "SELECT id, b::text, CAST(b AS varchar(3)), (i > 1)::text, true::text FROM vals ORDER BY id",
    # The text pattern comparisons are booleans.
    "SELECT 'a' ~<~ 'b', 'a' ~<=~ 'b', 'a' ~>=~ 'b', 'a' ~>~ 'b', NOT ('a' ~<~ 'b')",
    "SELECT id FROM vals WHERE note ~<~ note",
    "SELECT id, note ~<~ 'y', note ~>=~ 'b', regexp_like(note, 'x'), starts_with(note, 'x') "
    "FROM vals ORDER BY id",
    # A VALUES column has the type its rows resolve to.
    "SELECT sum(x), avg(x), max(x) FROM (VALUES (1::numeric), ('NaN'), (2)) v(x)",
    "SELECT x, x + 1 FROM (VALUES (1), ('2'), (NULL), (3000000000)) v(x) ORDER BY x",
    "SELECT x FROM (VALUES (1.5::float8), (2)) v(x) ORDER BY x",
    "SELECT x FROM (VALUES (1), ('abc')) v(x)",
    # An interval joins texts and JSON in PostgreSQL's words.
    "SELECT concat('x', interval '1 day'), 'x' || interval '2 hours', to_json(interval '90 minutes'), "
    "jsonb_build_object('a', interval '1 day' * 2)",
    "SELECT id, concat(note, d - date '2024-01-01', interval '1 hour' * i), "
    "json_build_array(interval '1 day' * i, d + 1) FROM vals WHERE id <> 2 ORDER BY id",
    # width_bucket over NUMERIC and double precision bounds, either way round.
    "SELECT width_bucket(5, 0, 10, 5), width_bucket(5.5::float8, 0, 10, 5), width_bucket(-1, 0, 10, 5), "
    "width_bucket(10, 0, 10, 5), width_bucket(5, 10, 0, 5), width_bucket(10, 10, 0, 5), "
    "width_bucket(0.3, 0, 0.9, 3), width_bucket(0.3::float8, 0, 0.9, 3), "
    "width_bucket('Infinity'::float8, 0, 10, 3), width_bucket(5, 0, 10, 2147483647)",
    "SELECT id, width_bucket(i, -5, 5, 4), width_bucket(x, 0, 10, 4) FROM vals WHERE id <> 2 ORDER BY id",
    "SELECT width_bucket(5, 0, 10, 0)",
    "SELECT width_bucket(5, 3, 3, 2)",
    "SELECT width_bucket('NaN'::float8, 0, 10, 3)",
    "SELECT width_bucket(n, 0, 10, 3) FROM vals WHERE id = 2",
    "SELECT width_bucket(5::float8, 0, 'Infinity', 3)",
    "SELECT width_bucket(11, 0, 10, 2147483647)",
    # DISTINCT aggregates give their values sorted, NULL last.
    "SELECT array_agg(DISTINCT x), array_agg(DISTINCT s), string_agg(DISTINCT s, ','), "
    "json_agg(DISTINCT x), count(DISTINCT x) FROM grouped",
    "SELECT g, array_agg(x ORDER BY x), array_agg(DISTINCT x) FROM grouped GROUP BY g ORDER BY g",
    # Without FROM an aggregate reads one row.
    "SELECT count(*), sum(1), max('a'), array_agg(DISTINCT 1), bool_and(true), string_agg('a', ',')",
    "SELECT count(*) HAVING count(*) > 5",
    "SELECT sum(2) AS s ORDER BY s LIMIT 1",
    # Bytes print in the \x form however they were written, and join as bytes.
    "SELECT 'abc'::bytea, CAST('abc' AS bytea), 'a\\000b'::bytea, 'a'::bytea || 'b'::bytea || '\\x01'",
    "SELECT id, raw, raw || 'd'::bytea, length(raw), raw = 'abc'::bytea FROM vals ORDER BY id",
    "SELECT 'a\\b'::bytea",
    "SELECT md5('abc'::bytea), md5(raw), length(raw) FROM vals ORDER BY id",
    "SELECT pg_typeof('abc'::bytea), pg_typeof(raw || raw), pg_typeof(raw || 'x') FROM vals WHERE id = 1",
    # A CASE resolving to jsonb compares as jsonb.
    "SELECT id FROM vals WHERE CASE WHEN i > 0 THEN attrs ELSE '{}'::jsonb END >= "
    "(SELECT attrs FROM vals WHERE id = 2) ORDER BY id",
    "SELECT id, CASE WHEN i >= 0 THEN attrs END < '{\"b\": 0}' FROM vals ORDER BY id",
    # EXTRACT answers NUMERIC: a timestamp's epoch keeps its decimals, a date's is whole.
    "SELECT extract(epoch FROM timestamp '2024-01-01'), extract(epoch FROM date '2024-01-01'), "
    "extract(epoch FROM timestamp '2024-01-01 00:00:01.5')",
    "SELECT id, extract(epoch FROM d), extract(epoch FROM d::timestamp) FROM vals ORDER BY id",
]

# Text bound to a parameter, read by the type the statement gives it.
BOUND = [
    ("SELECT $1::boolean", ["yes"]),
    ("SELECT $1::boolean", ["maybe"]),
    ("INSERT INTO flags VALUES ($1, $2)", ["10", "on"]),
    ("INSERT INTO flags VALUES ($1, $2)", ["11", " OFF "]),
    ("INSERT INTO flags VALUES ($1, $2)", ["12", "nope"]),
    ("SELECT id FROM flags WHERE flag = $1 ORDER BY id", ["y"]),
]

COPY_ROWS = b"20\tyes\n21\tOFF\n22\t1\n"
COPY_BAD = b"23\tmaybe\n"


class Peer(Session):
    """A raw session that also binds parameters and feeds COPY."""

    def bound(self, sql, values):
        self.parse(sql)
        self.bind(values)
        self.describe("P")
        self.execute()
        return answer(self.sync())

    def copy_in(self, sql, data):
        self.send(b"Q", cstr(sql))
        kind, body = self.read_message()
        if kind != "G":
            return answer([(kind, body)] + self.until_ready())
        self.send(b"d", data)
        self.send(b"c")
        return answer(self.until_ready())


def comparable(result, protocol):
    """Types by family (the text and integer widths read alike to a client), rows and tag; an
    error as its SQLSTATE and message (a COPY error as its SQLSTATE: where PostgreSQL names the
    line in a context field, QorkivDB names it in the message)."""
    if result[0] == "error":
        return result[:2] if protocol == "copy" else result[:2] + result[3:4]
    return ("rows", [TYPE_FAMILIES.get(t, t) for t in result[1]], result[2], result[3])


def differ(fixture, runs):
    """Runs the fixture on both servers, then each (protocol, label, run) on both; prints what
    differs and answers 1 when anything did."""
    kiv, pg = Peer(KIV_PORT, "admin"), Peer(PG_PORT, "postgres")
    for sql in fixture:
        for name, peer in (("qorkivdb", kiv), ("postgresql", pg)):
            result = peer.simple(sql)
            if result[0] == "error":
                print(f"fixture failed on {name}: {sql}\n  {result}")
                return 1
    failures = 0
    for protocol, label, run in runs:
        ours, theirs = run(kiv), run(pg)
        if comparable(ours, protocol) != comparable(theirs, protocol):
            failures += 1
            print(f"DIFF ({protocol}) {label}\n  qorkivdb:   {ours}\n  postgresql: {theirs}")
    print(f"{len(runs)} statements compared, {failures} differ")
    return 1 if failures else 0


def statement_runs(statements, bound):
    """Each statement through the simple and then the extended protocol, then each bound one."""
    runs = [(protocol, sql, lambda p, s=sql, m=protocol: getattr(p, m)(s))
            for protocol in ("simple", "extended") for sql in statements]
    return runs + [("bound", f"{sql} {values}", lambda p, s=sql, v=values: p.bound(s, v))
                   for sql, values in bound]


def main():
    runs = statement_runs(STATEMENTS, BOUND)
    runs += [("copy", "COPY flags FROM STDIN", lambda p: p.copy_in("COPY flags FROM STDIN", COPY_ROWS)),
             ("copy", "COPY flags FROM STDIN (maybe)",
              lambda p: p.copy_in("COPY flags FROM STDIN", COPY_BAD)),
             ("simple", "SELECT id, flag FROM flags ORDER BY id",
              lambda p: p.simple("SELECT id, flag FROM flags ORDER BY id"))]
    return differ(FIXTURE, runs)


if __name__ == "__main__":
    sys.exit(main())
