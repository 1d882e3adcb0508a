"""The row cap as a PostgreSQL client meets it, through the simple and the extended protocol:
the rows up to the cap, a NoticeResponse with severity WARNING naming the cut, and the
statement's own tag (an UPDATE ... RETURNING keeps its update count); a result within the cap
has no notice."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from extended_protocol import Session, check, cstr  # noqa: E402

WARNING = ("Result truncated from 3 to 2 rows (max_result_rows=2). Use LIMIT or SET "
           "max_result_rows to adjust.")

# statement, rows kept, tag, whether the cut is named
CASES = [
    ("VALUES (1), (2), (3)", 2, "SELECT 2", True),
    ("SELECT x FROM capped ORDER BY x", 3, "SELECT 3", False),  # a SELECT is not capped
    ("UPDATE capped SET x = x + 1 RETURNING x", 2, "UPDATE 3", True),
    ("DELETE FROM capped WHERE x > 100 RETURNING x", 0, "DELETE 0", False),
    ("VALUES (1), (2)", 2, "SELECT 2", False),
    ("SELECT count(*) FROM (VALUES (1), (2), (3)) v(x)", 1, "SELECT 1", False),
]


def fields(body):
    """The fields of an ErrorResponse or NoticeResponse by their code letter."""
    return {chr(part[0]): part[1:].decode() for part in body.split(b"\0") if part}


def outcome(replies):
    rows = sum(1 for kind, _ in replies if kind == "D")
    tags = [body.rstrip(b"\0").decode() for kind, body in replies if kind == "C"]
    notices = [fields(body) for kind, body in replies if kind == "N"]
    errors = [fields(body) for kind, body in replies if kind == "E"]
    check(not errors, f"error: {errors}")
    return rows, tags[-1], notices


def run(session, protocol, sql):
    if protocol == "simple":
        session.send(b"Q", cstr(sql))
        return outcome(session.until_ready())
    session.parse(sql)
    session.bind([])
    session.execute()
    return outcome(session.sync())


def main():
    s = Session(int(sys.argv[1]))
    s.query("CREATE TABLE capped (x INTEGER)")
    s.query("INSERT INTO capped VALUES (1), (2), (3)")
    s.query("SET max_result_rows = 2")
    for protocol in ("simple", "extended"):
        for sql, kept, tag, cut in CASES:
            rows, got_tag, notices = run(s, protocol, sql)
            check((rows, got_tag) == (kept, tag), f"{protocol} {sql}: {rows} rows, {got_tag}")
            expected = [{"S": "WARNING", "V": "WARNING", "C": "01000", "M": WARNING}] if cut else []
            check(notices == expected, f"{protocol} {sql}: notices {notices}")
    print("ok")


if __name__ == "__main__":
    main()
