"""Values answered as PostgreSQL 15 answers them: volatile functions evaluated once, boolean
input, NaN and negative zero, float and date ranges, REAL's single precision, the types of AT
TIME ZONE and date_trunc's units, and NUMERIC roots, logarithms and powers. Every statement runs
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
