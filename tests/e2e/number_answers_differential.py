"""Integer overflow, float-to-integer casts, the float aggregates, the prefix operator, format's
%L, ON CONFLICT's checks, schema-qualified aggregates, mixed types PostgreSQL refuses and the
read-write mode of a transaction that ran a query, compared with PostgreSQL 15 over a raw
protocol-3 connection: column names and type OIDs, rows, command tags, or the SQLSTATE of a
refusal. Statements run through the simple and the extended protocol; those a driver would send
with values run through the extended protocol with the values bound as parameters."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from everyday_sql_differential import Session  # noqa: E402
from result_types_differential import answer, differs, fixture_loads, run  # noqa: E402

KIV_PORT, PG_PORT = int(sys.argv[1]), int(sys.argv[2])

FIXTURE = [
    "DROP TABLE IF EXISTS o, big, m, events, products, t",
    "CREATE TABLE o (id INT PRIMARY KEY, a INT2, b INT4, c INT8)",
    "INSERT INTO o VALUES (1, -32768, -2147483648, -9223372036854775808), "
    "(2, 32767, 2147483647, 9223372036854775807), (3, 100, 1000, 10)",
    "CREATE TABLE big (v BIGINT, s INT4, t INT2)",
    "INSERT INTO big VALUES (9223372036854775807, 2147483647, 32767), "
    "(9223372036854775807, 2147483647, 32767), (-5, -1, -1)",
    "CREATE TABLE m (id INT PRIMARY KEY, x FLOAT8, r REAL)",
    "INSERT INTO m SELECT g, g * 0.1 + 1.0 / (g + 2), g / 3.0 FROM generate_series(1, 37) g",
    "INSERT INTO m VALUES (100, 1e10, 0.1), (101, -1e-5, 7.25), (102, 123456.789, -3.5)",
    "CREATE TABLE events (id INT, kind TEXT)",
    "INSERT INTO events VALUES (1, 'click'), (2, 'view'), (3, NULL), (4, '')",
    "CREATE TABLE products (prod_id INT PRIMARY KEY, price NUMERIC(8,2) NOT NULL, "
    "stock INT CHECK (stock >= 0))",
    "INSERT INTO products VALUES (1, 9.50, 3)",
]

STATEMENTS = [
    # Integer operators and abs stay in their operands' type and refuse what leaves it.
    "SELECT -a FROM o WHERE id = 1",
    "SELECT abs(a) FROM o WHERE id = 1",
    "SELECT a * -1::int2 FROM o WHERE id = 1",
    "SELECT abs(b) FROM o WHERE id = 1",
    "SELECT -b FROM o WHERE id = 1",
    "SELECT -c FROM o WHERE id = 1",
    "SELECT abs(c) FROM o WHERE id = 1",
    "SELECT a + a FROM o WHERE id = 2",
    "SELECT a - 1::int2 FROM o WHERE id = 1",
    "SELECT a * 2 FROM o WHERE id = 2",
    "SELECT a / -1::int2 FROM o WHERE id = 1",
    "SELECT a % -1::int2, b % -1, c % -1 FROM o WHERE id = 1",
    "SELECT b / -1 FROM o WHERE id = 1",
    "SELECT c / -1 FROM o WHERE id = 1",
    "SELECT b * 2 / 2 FROM o WHERE id = 2",
    "SELECT a * 400 / 400, b::int8 * 2 FROM o WHERE id = 2",
    "SELECT -a, abs(a), a * 2, b + 1, -b, c - 1, a + b, a + c FROM o WHERE id = 3",
    "SELECT 32767::int2 + 1::int2",
    "SELECT (-32768)::int2 * -1::int2",
    "SELECT 2147483647 + 1",
    "SELECT -2147483648 * -1",
    "SELECT 9223372036854775807 + 1",
    "SELECT abs(-2147483648)",
    "SELECT @ a FROM o WHERE id = 1",
    # factorial is NUMERIC: exact past 64 bits, refused below zero and past NUMERIC's digits.
    "SELECT factorial(0), factorial(20), factorial(21), factorial(30)",
    "SELECT length(factorial(32177)::text)",
    "SELECT factorial(32178)",
    "SELECT factorial(-1)",
    "SELECT factorial(9223372036854775807)",
    "SELECT * FROM generate_series(1, 5, 0)",
    "SELECT * FROM generate_series('2024-01-01'::timestamp, '2024-01-02', '0 days')",
    # Sums of BIGINTs are NUMERIC and pass 64 bits; of smaller integers BIGINT.
    "SELECT sum(v), avg(v), sum(s), sum(t), avg(s) FROM big",
    "SELECT sum(v) FROM big WHERE v > 0",
    "SELECT sum(v) OVER (), sum(s) OVER (ORDER BY v) FROM big ORDER BY v",
    "SELECT sum(c) FROM o",
    # A float cast to an integer rounds half to even; out of range is refused.
    "SELECT 2.5::float8::int AS a, -2.5::float8::int8 AS b, 2.5::float4::int2 AS c, "
    "0.5::float8::int AS d",
    "SELECT 1.5::float8::int AS a, 3.5::float8::int AS b, -0.5::float8::int AS c, 2.5::int, "
    "(-2.5)::int",
    "SELECT CAST(2.5::float8 AS integer), CAST(x AS integer), r::int, r::bigint FROM m "
    "WHERE id IN (2, 100, 101, 102) ORDER BY id",
    "SELECT 32767.5::float8::int2",
    "SELECT 2147483647.5::float8::int",
    "SELECT 1e19::float8::int8",
    "SELECT 'NaN'::float8::int",
    # The float aggregates agree to the last digit.
    "SELECT var_pop(x), var_samp(x), stddev_pop(x), stddev_samp(x), variance(x), stddev(x) FROM m",
    "SELECT var_pop(r), stddev_samp(r) FROM m",
    "SELECT var_pop(x), stddev_samp(x) FROM m WHERE id % 3 = 1",
    "SELECT var_pop(x * 1), var_samp(id::float8), stddev_pop(x + 0.1), stddev(r * 2) FROM m",
    "SELECT var_pop('Infinity'::float8), var_samp(x + 'Infinity'::float8) FROM m",
    # ^@ is starts_with; format's %L writes NULL as the word.
    "SELECT count(*) FROM events e WHERE e.kind ^@ e.kind",
    "SELECT 'abc' ^@ 'ab', 'abc' ^@ 'b', 'abc' ^@ '', NULL ^@ 'a'",
    "SELECT id, kind ^@ 'c' FROM events ORDER BY id",
    "SELECT format('%L', NULL), format('%L', 'it''s'), format('%L', 'a\\b'), format('%s|%L', NULL, 1)",
    # Aggregates named with their schema.
    "SELECT pg_catalog.min(x) OVER (), pg_catalog.max(id) OVER () FROM m WHERE id < 3 ORDER BY id",
    "SELECT pg_catalog.min(x), pg_catalog.count(*), pg_catalog.sum(id) FROM m",
    # Mixed types PostgreSQL refuses, and the mixing it accepts.
    "SELECT '1.5' + 1",
    "SELECT 1 * '1.5'",
    "SELECT 'x' + 1",
    "SELECT '1' + 1, 1.5 + '1', '2' * 2.5, 'a' || 2, 2 || 'a', 1 || 2::text, NULL || 1",
    "SELECT 1 || 2",
    "SELECT true || 1",
    "SELECT id || id FROM o WHERE id = 1",
    "SELECT GREATEST(1, 'x')",
    "SELECT GREATEST(1, '2'), LEAST(1.5, '0.5')",
    "SELECT ARRAY[1, 'a']",
    "SELECT ARRAY[1, '2']",
    "SELECT ARRAY[]",
    "SELECT ARRAY[]::int[], CAST(ARRAY[] AS text[])",
]

# Run in order through the simple protocol: each leaves the fixture as PostgreSQL's does.
WRITES = [
    "INSERT INTO products (prod_id, price) VALUES (1, NULL) ON CONFLICT (prod_id) DO NOTHING",
    "INSERT INTO products (prod_id, price) VALUES (2, NULL) ON CONFLICT DO NOTHING",
    "INSERT INTO products VALUES (1, 5, -1) ON CONFLICT (prod_id) DO NOTHING",
    "INSERT INTO products VALUES (1, 5, 1) ON CONFLICT DO UPDATE SET price = 7",
    "INSERT INTO products VALUES (1, 5, 1) ON CONFLICT (prod_id) DO UPDATE SET price = 7",
    "SELECT * FROM products ORDER BY prod_id",
    # A read-only transaction stays read-only once it ran a query.
    "CREATE TABLE t (v INT)",
    "BEGIN READ ONLY",
    "SELECT 1",
    "SET TRANSACTION READ WRITE",
    "INSERT INTO t VALUES (77)",
    "ROLLBACK",
    "BEGIN READ ONLY",
    "SELECT count(*) FROM t",
    "SET TRANSACTION READ WRITE",
    "ROLLBACK",
    "BEGIN READ ONLY",
    "SET TRANSACTION READ WRITE",
    "INSERT INTO t VALUES (78)",
    "COMMIT",
    "BEGIN",
    "SELECT 1",
    "SET TRANSACTION READ ONLY",
    "INSERT INTO t VALUES (79)",
    "ROLLBACK",
    "SELECT * FROM t",
]

# What a driver sends with its values bound: (statement, parameters, parameter type OIDs).
INT2, INT4, INT8, TEXT = 21, 23, 20, 25
BOUND = [
    ("SELECT -$1::int2", ["-32768"], ()),
    ("SELECT abs($1::int4)", ["-2147483648"], ()),
    ("SELECT $1 * 2 FROM o WHERE id = 2", ["2"], (INT2,)),
    ("SELECT b + $1 FROM o WHERE id = 2", ["1"], (INT4,)),
    ("SELECT c + $1 FROM o WHERE id = 2", ["1"], (INT8,)),
    ("SELECT $1::float8::int AS a, $2::float8::int8 AS b", ["2.5", "3.5"], ()),
    ("SELECT count(*) FROM events WHERE kind ^@ $1", ["cl"], (TEXT,)),
    ("SELECT format('%L', $1)", [None], (TEXT,)),
    ("SELECT sum(v) FROM big WHERE v > $1", ["0"], (INT8,)),
    ("INSERT INTO products (prod_id, price) VALUES ($1, $2) ON CONFLICT (prod_id) DO NOTHING",
     ["1", None], (INT4, 1700)),
    # An untyped numeral takes the type of the column it meets, and overflows in it.
    ("SELECT a + $1 FROM o WHERE id = 3", ["32700"], ()),
    ("SELECT $1 + a FROM o WHERE id = 3", ["40000"], ()),
    ("SELECT count(*) FROM o WHERE b = $1", ["3000000000"], ()),
    ("SELECT a + $1 FROM o WHERE id = 3", ["32700"], (INT4,)),
    ("SELECT $1, $2 + 1", ["7", "20240229"], (INT2, 1082)),
    # Digits alone meeting a date or a timestamp are that date.
    ("SELECT DATE '2024-02-29' = $1, TIMESTAMP '2024-02-29 00:00' >= $2",
     ["20240229", "20240229"], ()),
]


def bound(session, sql, values, types):
    session.parse(sql, types=types)
    session.bind(values)
    session.describe("P")
    session.execute()
    return answer(session.sync())


def main():
    kiv, pg = Session(KIV_PORT, "admin"), Session(PG_PORT, "postgres")
    if not fixture_loads(kiv, pg, FIXTURE):
        return 1
    asked = [(protocol, sql, lambda s, p=protocol, q=sql: run(s, p, q))
             for protocol in ("simple", "extended") for sql in STATEMENTS]
    asked += [(f"bound {values}", sql, lambda s, q=sql, v=values, t=types: bound(s, q, v, t))
              for sql, values, types in BOUND]
    asked += [("write", sql, lambda s, q=sql: run(s, "simple", q)) for sql in WRITES]
    failures = sum(differs(label, sql, ask(kiv), ask(pg)) for label, sql, ask in asked)
    print(f"{len(asked)} statements compared, {failures} differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
