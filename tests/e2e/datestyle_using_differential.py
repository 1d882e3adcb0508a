"""DateStyle settings and PL/pgSQL's dynamic USING values on QorkivDB and PostgreSQL 15: SET
DateStyle values (the answer, SHOW after it and the ParameterStatus the server sends), DateStyle
as a start-up parameter and in options, RESET to the start-up value, a DMY session's dates
through the simple and the extended protocol, dates, timestamps and timestamptz values written
in every output style and day order and time zone kind (text results of both protocols; binary
results unchanged), and functions running EXECUTE ... USING called with literals and with bound
parameters. Where QorkivDB refuses what PostgreSQL accepts (CREATE TYPE ... AS ENUM) the
refusal must be 0A000.
Usage: datestyle_using_differential.py OUR_PORT PG_PORT."""
import os
import socket
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from extended_protocol import Session, cstr, data_rows  # noqa: E402

USERS = {0: "admin", 1: "postgres"}

SET_VALUES = [
    "'ISO, DMY'", "'DMY'", "dmy", "'ISO', 'YMD'", "ISO, US", "'euro'", "'European'",
    "'NonEuropean'", "'iso,mdy'", "DEFAULT", "'DEFAULT'", "'DMY, DEFAULT'", "''",
    "'foo'", "'ISO,YMD,DMY'", "'SQL DMY'", "'iso, ,dmy'", "'\"DMY\"'",
    "'SQL, DMY'", "'German'", "'Postgres, MDY'", "SQL", "'German, YMD'", "'Postgres'",
]

STARTUP_VALUES = ["ISO", "ISO, DMY", "dmy", "YMD", "foo", "ISO, YMD, MDY", "SQL, DMY"]


def fields_of(body):
    return dict((f[:1].decode(), f[1:].decode()) for f in body.split(b"\0") if f)


def opening(port, user, extra):
    """The replies to a start-up packet with `extra` parameters, and the socket when it opened."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=30)
    params = b"user\0" + user.encode() + b"\0database\0kivdb\0"
    for key, value in extra.items():
        params += cstr(key) + cstr(value)
    body = struct.pack("!i", 196608) + params + b"\0"
    sock.sendall(struct.pack("!i", len(body) + 4) + body)
    session = Session.__new__(Session)
    session.sock = sock
    replies = []
    while True:
        kind, reply = session.read_message()
        replies.append((kind, reply))
        if kind in "ZE":
            return replies, (session if kind == "Z" else None)


def status_of(replies, name):
    values = [b.split(b"\0")[1].decode() for k, b in replies
              if k == "S" and b.split(b"\0")[0].decode() == name]
    return values[-1] if values else None


def answer(session, sql):
    """('e', SQLSTATE) or ('v', first cell or tag), with the DateStyle ParameterStatus sent."""
    session.send(b"Q", cstr(sql))
    replies = session.until_ready()
    errors = [fields_of(b)["C"] for k, b in replies if k == "E"]
    if errors:
        return ("e", errors[0])
    rows = data_rows(replies)
    value = rows[0][0].decode() if rows and rows[0][0] is not None else None
    return ("v", value, status_of(replies, "DateStyle"))


def compare(label, ours, theirs, failures):
    if ours == theirs:
        return
    failures.append(f"{label}: qorkivdb {ours}, postgresql {theirs}")


def set_values(ports, failures):
    for value in SET_VALUES:
        got = []
        for i, port in enumerate(ports):
            session = Session(port, user=USERS[i])
            set_answer = answer(session, f"SET DateStyle = {value}")
            shown = answer(session, "SHOW DateStyle")
            # What the SET answered, with SHOW's answer and the status sent with it.
            got.append(set_answer if set_answer[0] == "e" else ("v", shown[1], set_answer[2]))
            session.sock.close()
        compare(f"SET DateStyle = {value}", got[0], got[1], failures)


def startup_values(ports, failures):
    cases = [{"DateStyle": v} for v in STARTUP_VALUES]
    cases += [{"options": "-c DateStyle=YMD"}, {"options": "-c datestyle=ISO,\\ DMY"},
              {"DateStyle": "ISO", "options": "-c DateStyle=DMY"}]
    for extra in cases:
        got = []
        for i, port in enumerate(ports):
            replies, session = opening(port, USERS[i], extra)
            if session is None:
                errors = [fields_of(b)["C"] for k, b in replies if k == "E"]
                got.append(("e", errors[0]))
                continue
            opened = status_of(replies, "DateStyle")
            answer(session, "SET DateStyle = 'YMD'")
            answer(session, "RESET DateStyle")
            got.append(("v", opened, answer(session, "SHOW DateStyle")[1]))
            session.sock.close()
        compare(f"start-up {extra}", got[0], got[1], failures)


DMY_TEXTS = ["04/03/2024", "4.3.24", "04-03-05", "24/03/04 10:30", "31/12/1999",
             "12/31/1999", "2024-03-04", "04/03/2024 10:30+02"]


def dmy_session(ports, failures):
    """A DMY session's dates and timestamptz values, as literals and as bound parameters."""
    got = []
    for i, port in enumerate(ports):
        s = Session(port, user=USERS[i])
        s.query("SET TIME ZONE 'UTC'")
        s.query("SET DateStyle = 'ISO, DMY'")
        s.query("DROP TABLE IF EXISTS dmy_days")
        s.query("CREATE TABLE dmy_days (i integer, d date, tz timestamptz)")
        out = []
        for k, text in enumerate(DMY_TEXTS):
            out.append(answer(s, f"INSERT INTO dmy_days VALUES ({k}, '{text}', '{text}')")[:2])
        s.parse("INSERT INTO dmy_days VALUES ($1, $2, $3)", name="ins")
        s.sync()
        for k, text in enumerate(DMY_TEXTS):
            s.bind([str(100 + k), text, text], statement="ins")
            s.execute()
            replies = s.sync()
            errors = [fields_of(b)["C"] for kind, b in replies if kind == "E"]
            out.append(("e", errors[0]) if errors else ("v",))
        rows = data_rows(s.query("SELECT i, d, tz FROM dmy_days ORDER BY i"))
        out.append([[c.decode() if c is not None else None for c in row] for row in rows])
        got.append(out)
        s.sock.close()
    compare("DMY session", got[0], got[1], failures)


STYLES = ["ISO, MDY", "SQL, DMY", "SQL, MDY", "SQL, YMD", "German", "German, MDY",
          "Postgres, MDY", "Postgres, DMY", "Postgres, YMD"]
# A tz database zone in and out of daylight-saving time and before its standard time, an
# abbreviation-less one, hours as a number, and POSIX offsets, which have no abbreviation.
ZONES = ["UTC", "Europe/Berlin", "Asia/Kolkata", "America/Sao_Paulo", "-5", "+02", "+05:30"]
# Columns of one row: dates and local times around the edges the styles write differently
# (one-digit days and months, fractions, midnight, years past 9999, year 1), and instants in
# summer, winter and before 1900.
STYLED_TABLE = [
    "DROP TABLE IF EXISTS styled",
    "CREATE TABLE styled (i integer, d date, ts timestamp, tz timestamptz)",
    "INSERT INTO styled VALUES "
    "(1, '2024-03-04', '2024-03-04 10:00:00', '2024-03-04 10:00:00+00'), "
    "(2, '1999-12-31', '1999-12-31 23:59:59.999999', '2024-07-04 10:00:00.5+00'), "
    "(3, '2000-02-29', '12000-01-09 00:00:00.5', '1850-06-01 12:00:00+00'), "
    "(4, '0001-01-02', '0001-01-01 00:00:00.25', '2000-02-29 23:30:00+00'), "
    "(5, NULL, NULL, NULL)",
]
STYLED_QUERY = ("SELECT i, d, ts, tz, d - 1, d + time '10:30', date_trunc('day', tz) "
                "FROM styled ORDER BY i")


def cells(rows):
    return [[c.decode() if c is not None else None for c in row] for row in rows]


def output_styles(ports, failures):
    """Every style and zone, through the simple protocol, and the extended one with text results
    and with binary ones (which DateStyle leaves alone)."""
    got = []
    for i, port in enumerate(ports):
        s = Session(port, user=USERS[i])
        for sql in STYLED_TABLE:
            s.query(sql)
        out = []
        for style in STYLES:
            for zone in ZONES:
                s.query(f"SET DateStyle = '{style}'")
                s.query(f"SET TIME ZONE '{zone}'")
                out.append((style, zone, cells(data_rows(s.query(STYLED_QUERY)))))
            s.parse("SELECT d, ts, tz FROM styled WHERE i = $1::integer")
            s.bind(["2"])
            s.execute()
            out.append((style, "extended", cells(data_rows(s.sync()))))
            s.parse("SELECT d, ts, tz FROM styled WHERE i = $1::integer")
            s.bind(["1"], result_formats=(1,))
            s.execute()
            out.append((style, "binary", [[c.hex() for c in row] for row in data_rows(s.sync())]))
        got.append(out)
        s.sock.close()
    for ours, theirs in zip(*got):
        compare(f"{ours[0]} in {ours[1]}", ours, theirs, failures)


FUNCTIONS = [
    "DROP TABLE IF EXISTS pd",
    "CREATE TABLE pd (id integer, v text)",
    "INSERT INTO pd VALUES (1, 'a'), (2, 'it''s'), (3, 'c'), (4, NULL)",
    """CREATE OR REPLACE FUNCTION pd_sum(lo integer) RETURNS integer LANGUAGE plpgsql AS $$
DECLARE r RECORD; total integer := 0;
BEGIN
  FOR r IN EXECUTE 'SELECT id FROM pd WHERE id > $1 ORDER BY id' USING lo LOOP
    total := total + r.id;
  END LOOP;
  RETURN total;
END $$""",
    """CREATE OR REPLACE FUNCTION pd_count(w text) RETURNS integer LANGUAGE plpgsql AS $$
DECLARE n integer;
BEGIN
  EXECUTE 'SELECT count(*) FROM pd WHERE v = $1 OR id = $2::int' INTO n USING w, '3';
  RETURN n;
END $$""",
    """CREATE OR REPLACE FUNCTION pd_cursor(lo integer) RETURNS text LANGUAGE plpgsql AS $$
DECLARE c refcursor; a integer; b text; out text := '';
BEGIN
  OPEN c FOR EXECUTE 'SELECT id, v FROM pd WHERE id >= $1 ORDER BY id' USING lo;
  FOR i IN 1..3 LOOP
    FETCH c INTO a, b;
    out := out || a || ':' || coalesce(b, '-') || ';';
  END LOOP;
  CLOSE c;
  RETURN out;
END $$""",
]

CALLS = [
    ("SELECT pd_sum($1::integer)", ["1"]), ("SELECT pd_sum($1::integer)", ["3"]),
    ("SELECT pd_sum($1::integer)", ["99"]), ("SELECT pd_count($1)", ["it's"]),
    ("SELECT pd_count($1)", ["x' OR '1'='1"]), ("SELECT pd_count($1)", [None]),
    ("SELECT pd_count($1)", ["a"]), ("SELECT pd_cursor($1::integer)", ["2"]),
]


def literal(value):
    return "NULL" if value is None else "'" + value.replace("'", "''") + "'"


def dynamic_using(ports, failures):
    got = []
    for i, port in enumerate(ports):
        s = Session(port, user=USERS[i])
        out = [answer(s, sql)[:2] for sql in FUNCTIONS]
        for sql, values in CALLS:
            simple = sql.replace("$1", literal(values[0]))
            out.append(answer(s, simple)[:2])
            s.parse(sql)
            s.bind(values)
            s.execute()
            rows = data_rows(s.sync())
            out.append([[c.decode() if c is not None else None for c in r] for r in rows])
        got.append(out)
        s.sock.close()
    compare("EXECUTE ... USING", got[0], got[1], failures)


def enum_refused(port, failures):
    s = Session(port, user="admin")
    made = answer(s, "CREATE TYPE mood AS ENUM ('sad', 'ok', 'happy')")
    if made != ("e", "0A000"):
        failures.append(f"CREATE TYPE ... AS ENUM answered {made}, not 0A000")
    used = answer(s, "CREATE TABLE pm (m mood)")
    if used[0] != "e":
        failures.append("a column of a refused enum type was made")
    s.sock.close()


def main():
    ports = [int(sys.argv[1]), int(sys.argv[2])]
    failures = []
    set_values(ports, failures)
    startup_values(ports, failures)
    dmy_session(ports, failures)
    output_styles(ports, failures)
    dynamic_using(ports, failures)
    enum_refused(ports[0], failures)
    for line in failures:
        print("DIFF " + line)
    print(f"{len(failures)} answers differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
