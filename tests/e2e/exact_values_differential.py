"""Runs NUMERIC statements on QorkivDB and PostgreSQL 15 through psql: each answer must be the
same text byte for byte, or both must refuse with the same SQLSTATE and message."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from psql_peers import run_cases  # noqa: E402

SETUP = """DROP TABLE IF EXISTS n; DROP TABLE IF EXISTS big;
CREATE TABLE n (id INTEGER PRIMARY KEY, p NUMERIC(8,2), r NUMERIC(10,4), u NUMERIC, q INTEGER);
INSERT INTO n VALUES (1, 12.505, 1.2345, 0.1, 3), (2, 2.25, 0.5, 12345678901234567890.123456789, 1),
  (3, -7.005, -0.00005, 1.50, 5), (4, 0, 99.99995, -3, 0), (5, NULL, NULL, NULL, NULL);
CREATE TABLE big (v NUMERIC(12,2));
INSERT INTO big SELECT (g * 37 % 100000) / 100.0 - 250 FROM generate_series(1, 10000) g;"""

CASES = [
    # Literals keep their digits; casts round half away from zero to a declared scale.
    "SELECT 1.50, .5, 7., -0.000, 1.5e3, 1.50e1, 15e-3",
    "SELECT 12345678901234567890.123456789012345678901234567890",
    "SELECT 1.2345::numeric(10,4), 1.2::numeric(10,4), 2.345::numeric(5,2), -2.345::numeric(5,2)",
    "SELECT 0.005::numeric(3,2), -0.005::numeric(3,2), 0.0049::numeric(3,2), 2.5::numeric(1,0)",
    "SELECT -2.5::numeric(1,0), 12345::numeric(5,-2), 0.012::numeric(2,3)",
    "SELECT 999.995::numeric(5,2)",
    "SELECT 0.12::numeric(2,3)",
    "SELECT '1.5'::numeric, CAST('  -3.25 ' AS NUMERIC), CAST(7 AS DECIMAL(6,3))",
    "SELECT 'abc'::numeric",
    "SELECT 1.5::numeric(0,1)",
    "SELECT 1.5::numeric(10,1001)",
    # + - * keep the larger scale and the sum of scales; / gives at least 16 significant digits.
    "SELECT 1.25 * 1.5, 1.5 + 1, 0.10 - 0.3, 12.50 * 2, 1.50 - 1.50, 0.1 + 0.2",
    "SELECT 7.0 / 2, 1 / 3.0, 2 / 3.0, -2 / 3.0, 10 / 4.0, 100000 / 3.0",
    "SELECT 1.000000000000000000005 / 1, 12345.67 / 3, 1 / 7.000, 22 / 7.0",
    "SELECT 7 / 2, 7 % 2, -7 / 2, 10 % 3.5, -7.5 % 2, 2 + 3 * 1.5, -1.5 * 2",
    "SELECT 99999999999999999999 * 99999999999999999999",
    "SELECT 0.000000001 * 0.000000001, 123456789.123456789 * 987654321.987654321",
    "SELECT 1 / 0.0",
    "SELECT 1.5 % 0",
    # Functions.
    "SELECT round(2.5), round(-2.5), round(1.2345, 2), round(1.2355, 3), round(1234.5, -2)",
    "SELECT trunc(-1.239, 2), trunc(1.999), trunc(12.5, 5), round(0.5), round(-0.5)",
    # A double rounds half to even and has no form with places; a numeric rounds half away.
    "SELECT round(2.5::float8), round(3.5::float8), round(-2.5::float8), round(0.5::real), round(2.5), trunc(-2.7::float8), ceil(-0.5::float8), floor(2.5::float8)",
    "SELECT round(2.567::float8, 1)",
    "SELECT trunc(2.567::double precision, 1.5)",
    "SELECT mod(-7.5, 2), mod(7, 2.5), div(7.5, 2), div(-7.5, 2), abs(-2.50), abs(0.00)",
    "SELECT sqrt(2.0), sqrt(100.0), sqrt(0.0001), sqrt(12345678901234567890.0)",
    "SELECT sqrt(-1.0)",
    "SELECT power(1.5, 3), power(2.0, 10), power(2.0, -2), power(10.0, 20)",
    "SELECT power(0.0, -1)",
    "SELECT ceil(1.01), floor(-1.01), ceil(-0.5), floor(2.000), sign(-0.5), sign(0.0)",
    # Stored values: declared scales, undeclared ones kept, overflow refused.
    "SELECT p, r, u FROM n ORDER BY id",
    "SELECT p * q, p * r, u * 2, u / 3, u + p FROM n ORDER BY id",
    "SELECT id FROM n WHERE u = 1.5",
    "SELECT id FROM n WHERE p > 2.249 ORDER BY id",
    "SELECT id FROM n WHERE r = 100 ORDER BY id",
    "SELECT u FROM n ORDER BY u",
    "SELECT u FROM n ORDER BY u DESC",
    "SELECT sum(p), sum(r), sum(u), sum(q) FROM n",
    "SELECT avg(p), avg(r), avg(u), avg(q) FROM n",
    "SELECT min(p), max(p), min(u), max(u), count(u) FROM n",
    "SELECT sum(p * q), sum(p) / count(p), round(avg(p), 2) FROM n",
    "INSERT INTO n (id, p) VALUES (10, 1000000)",
    "INSERT INTO n (id, p) VALUES (11, 999999.995)",
    "INSERT INTO n (id, r) VALUES (12, 1000000)",
    "INSERT INTO n (id, p) VALUES (13, 'x')",
    "UPDATE n SET p = p * 100000 WHERE id = 1",
    "UPDATE n SET r = r / 3 WHERE id = 1",
    "SELECT r FROM n WHERE id = 1",
    "UPDATE n SET u = u * u WHERE id = 2",
    "SELECT u FROM n WHERE id = 2",
    "INSERT INTO n (id, p, r, u) VALUES (20, 0.125, 0.00005, 1e-20)",
    "INSERT INTO n (id, p, r, u) VALUES (21, -0.125, -0.00015, -1.000)",
    "SELECT p, r, u FROM n WHERE id >= 20 ORDER BY id",
    "SELECT u, count(*) FROM (VALUES (1.5), (1.50), (1.500), (2)) t(u) GROUP BY u ORDER BY u",
    # Sums and averages over 10,000 values.
    "SELECT sum(v), avg(v), min(v), max(v), count(*) FROM big",
    "SELECT sum(v * 3), sum(v / 7), avg(v * 1.5) FROM big",
    "SELECT sum(v) FROM big WHERE v > 100",
    "SELECT round(avg(v), 4), trunc(sum(v) / 3, 1) FROM big",
    # Casts to and from other types.
    "SELECT 12.75::integer, (-12.5)::integer, 12.5::bigint, 2.5::smallint",
    "SELECT 1.5::float8, 0.1::double precision",
    "SELECT 1.50::text, 1.50::varchar, 12::numeric, (5::int)::numeric(4,1)",
    "SELECT '0.1'::float8::numeric, 1e20::float8::numeric, 2.5::float8::numeric",
    "SELECT 99999::numeric(4,0)",
    "SELECT 3.14159::numeric(3,2)::text",
    "SELECT to_char(1234.5, '9999.99'), to_char(-0.5, '0.00')",
]


if __name__ == "__main__":
    sys.exit(run_cases(sys.argv, SETUP, CASES))
