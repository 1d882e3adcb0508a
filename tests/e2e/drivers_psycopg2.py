#!/usr/bin/env python3
"""psycopg2 against the server: usage drivers_psycopg2.py PORT [POSTGRES_PORT].

Runs the same driver session against QorkivDB and, when a PostgreSQL port is given, against
PostgreSQL 15, and compares what the driver reads back."""
import datetime
import decimal
import sys

import uuid

import psycopg2
import psycopg2.errors
import psycopg2.extras


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def exact_numerics(conn, cur, seen):
    """NUMERIC values keep every digit through the driver's Decimal, both ways."""
    cur.execute("DROP TABLE IF EXISTS exact_driven")
    cur.execute("CREATE TABLE exact_driven (id INTEGER PRIMARY KEY, n NUMERIC, p NUMERIC(12,4))")
    sent = [(1, decimal.Decimal("12345678901234567890.123456789"), decimal.Decimal("-1.23455")),
            (2, decimal.Decimal("-0.000000000000000000000000000001"), decimal.Decimal("99999999.99994")),
            (3, decimal.Decimal("100"), decimal.Decimal("0.5"))]
    cur.executemany("INSERT INTO exact_driven VALUES (%s, %s, %s)", sent)
    conn.commit()
    cur.execute("SELECT id, n, p, n * 2, p / 3, round(n, 2) FROM exact_driven ORDER BY id")
    seen["numerics"] = cur.fetchall()
    check(seen["numerics"][0][1] == sent[0][1], f"long decimal: {seen['numerics'][0]}")
    check(str(seen["numerics"][0][2]) == "-1.2346", f"rounded to scale 4: {seen['numerics'][0]}")
    cur.execute("SELECT sum(n), avg(p), %s::numeric * 3 FROM exact_driven",
                (decimal.Decimal("12345678901234567890.123456789"),))
    seen["numeric_aggregates"] = cur.fetchone()
    try:
        cur.execute("INSERT INTO exact_driven VALUES (4, 0, %s)",
                    (decimal.Decimal("100000000"),))
        fail("NUMERIC(12,4) took 100000000")
    except psycopg2.errors.NumericValueOutOfRange:
        conn.rollback()


# psycopg2 writes each Python value into the statement as a typed literal (a date as
# '2024-02-28'::date, a list as ARRAY[...], a UUID as '...'::uuid): each is used as that type.
ADAPTED = [
    ("SELECT %s + 1", (datetime.date(2024, 2, 28),)),
    ("SELECT %s + INTERVAL '1 hour'", (datetime.datetime(2024, 1, 31, 23, 30),)),
    ("SELECT %s - %s", (datetime.datetime(2024, 3, 1), datetime.datetime(2024, 2, 28, 12))),
    ("SELECT %s, NOT %s", (True, False)),
    ("SELECT round(%s), %s * 2", (2.5, 0.1)),
    ("SELECT %s || 9, array_length(%s, 1)", ([1, 2, 3], [1, 2, 3])),
    ("SELECT %s", (["a", None, "b c"],)),
    ("SELECT %s || '{\"z\": 0}'::jsonb", (psycopg2.extras.Json({"a": [1, 2]}),)),
    ("SELECT %s, %s::text", (uuid.UUID("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"),) * 2),
    ("SELECT %s * 2", (datetime.timedelta(days=1, hours=2),)),
    ("SELECT %s::int2", ("x",)),
    ("SELECT %s::uuid", ("nope",)),
    ("SELECT x FROM generate_series(1, 9) AS g(x) ORDER BY x LIMIT %s OFFSET %s", (2, 3)),
]


def adapted_values(conn, cur, seen):
    psycopg2.extras.register_uuid()
    answers = []
    for sql, args in ADAPTED:
        try:
            cur.execute(sql, args)
            answers.append((sql, [c.type_code for c in cur.description], cur.fetchall()))
        except psycopg2.Error as e:
            answers.append((sql, "error", e.pgcode))
        conn.rollback()
    seen["adapted"] = answers


def session(port, user, password):
    conn = psycopg2.connect(host="127.0.0.1", port=port, user=user, password=password,
                            dbname="kivdb")
    cur = conn.cursor()
    seen = {}
    cur.execute("DROP TABLE IF EXISTS driven")
    cur.execute("CREATE TABLE driven (id INTEGER PRIMARY KEY, amount NUMERIC(10,2), born DATE, "
                "seen TIMESTAMP, note TEXT, raw BYTEA)")
    conn.commit()
    rows = [
        (1, decimal.Decimal("12.50"), datetime.date(1999, 12, 31),
         datetime.datetime(2024, 3, 1, 12, 30, 5), "it's \"quoted\" — ünïcode", b"\x00\xffab"),
        (2, None, None, None, None, None),
        (3, decimal.Decimal("-0.25"), datetime.date(2000, 2, 29), None, "NULL", b""),
    ]
    cur.executemany("INSERT INTO driven VALUES (%s, %s, %s, %s, %s, %s)",
                    [r[:5] + (psycopg2.Binary(r[5]) if r[5] is not None else None,) for r in rows])
    conn.commit()
    cur.execute("SELECT id, amount, born, seen, note, raw FROM driven ORDER BY id")
    seen["rows"] = [tuple(bytes(v) if isinstance(v, memoryview) else v for v in r)
                    for r in cur.fetchall()]
    check(seen["rows"] == rows, f"rows read back: {seen['rows']}")

    cur.execute("SELECT 42, 7.0 / 2, 1 < 2, now(), current_date")
    values = cur.fetchone()
    seen["types"] = [type(v).__name__ for v in values]
    check(seen["types"] == ["int", "Decimal", "bool", "datetime", "date"],
          f"expression types: {seen['types']}")
    check(values[1] == decimal.Decimal("3.5"), f"7.0 / 2: {values[1]}")

    cur.execute("SELECT born + 1, length(raw) FROM driven WHERE id = %s", (1,))
    seen["computed"] = cur.fetchone()
    check(seen["computed"] == (datetime.date(2000, 1, 1), 4), f"computed: {seen['computed']}")

    # Microseconds and zones: a datetime with tzinfo is an instant, read back in UTC.
    cur.execute("DROP TABLE IF EXISTS moments")
    cur.execute("CREATE TABLE moments (id INTEGER PRIMARY KEY, at TIMESTAMP, tz TIMESTAMPTZ, "
                "span INTERVAL)")
    berlin = datetime.timezone(datetime.timedelta(hours=2))
    at = datetime.datetime(2024, 5, 1, 13, 45, 6, 123456)
    tz = datetime.datetime(2024, 5, 1, 13, 45, 6, 654321, tzinfo=berlin)
    span = datetime.timedelta(days=1, seconds=7384, microseconds=5)
    cur.execute("INSERT INTO moments VALUES (1, %s, %s, %s)", (at, tz, span))
    conn.commit()
    cur.execute("SELECT at, tz, span, at > %s FROM moments WHERE at = %s",
                (at.replace(microsecond=0), at))
    seen["moments"] = cur.fetchone()
    check(seen["moments"][:3] == (at, tz, span) and seen["moments"][3],
          f"moments: {seen['moments']}")
    check(seen["moments"][1].utcoffset() == datetime.timedelta(0), "instant shown in UTC")

    # Under a session zone the same instant comes back with that zone's offset, and a text
    # without an offset is read in the zone.
    cur.execute("SET timezone = 'Asia/Kolkata'")
    conn.commit()
    seen["reported zone"] = conn.get_parameter_status("TimeZone")
    check(seen["reported zone"] == "Asia/Kolkata", f"TimeZone reported: {seen['reported zone']}")
    cur.execute("INSERT INTO moments (id, tz) VALUES (2, '2024-07-01 12:00')")
    conn.commit()
    cur.execute("SELECT tz, tz::timestamp FROM moments ORDER BY id")
    seen["zoned"] = cur.fetchall()
    kolkata = datetime.timedelta(hours=5, minutes=30)
    check(seen["zoned"][0][0] == tz and seen["zoned"][0][0].utcoffset() == kolkata,
          f"instant in Asia/Kolkata: {seen['zoned'][0]}")
    check(seen["zoned"][1][0] == datetime.datetime(2024, 7, 1, 6, 30, tzinfo=datetime.timezone.utc),
          f"text read in the session zone: {seen['zoned'][1]}")
    cur.execute("SET timezone = 'UTC'")
    conn.commit()

    # A transaction rolled back leaves nothing behind.
    cur.execute("INSERT INTO driven (id) VALUES (10)")
    conn.rollback()
    cur.execute("SELECT count(*) FROM driven WHERE id = 10")
    check(cur.fetchone()[0] == 0, "rolled-back row visible")

    # Errors are classified by SQLSTATE; the connection goes on after each.
    for sql, error in (("INSERT INTO driven (id) VALUES (1)", psycopg2.errors.UniqueViolation),
                       ("SELECT * FROM no_such_table", psycopg2.errors.UndefinedTable),
                       ("SELECT no_such_column FROM driven", psycopg2.errors.UndefinedColumn),
                       ("SELECT 1 / 0", psycopg2.errors.DivisionByZero)):
        try:
            cur.execute(sql)
            fail(f"{sql} succeeded")
        except error:
            conn.rollback()
        except psycopg2.Error as e:
            fail(f"{sql}: {type(e).__name__} {e.pgcode}")
    exact_numerics(conn, cur, seen)
    adapted_values(conn, cur, seen)
    cur.execute("SELECT note FROM driven WHERE id = %s", (3,))
    check(cur.fetchone() == ("NULL",), "the text NULL after errors")
    conn.close()
    return seen


def main():
    ours = session(int(sys.argv[1]), "admin", "secret")
    if len(sys.argv) > 2:
        theirs = session(int(sys.argv[2]), "postgres", "")
        for key in theirs:
            check(ours.get(key) == theirs[key],
                  f"{key}: QorkivDB {ours.get(key)} != PostgreSQL {theirs[key]}")
    print("ok")


if __name__ == "__main__":
    main()
