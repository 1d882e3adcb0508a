"""Date, time and timestamp input on QorkivDB and PostgreSQL 15, over a generated corpus of
texts (datetime_corpus.py): each text cast to date, timestamp, timestamptz and time, as a
literal in a simple query and as a bound parameter of the extended protocol, and each of the
first INSERTED texts inserted into a date, a timestamp, a timestamptz and a time column, as a literal
and as a bound parameter, and read back. Every answer must be the same value, or the same
refusal (SQLSTATE). A value no QorkivDB value holds (infinity, a BC day, a year past 99999)
must be refused. The texts are then read again under DateStyle's other orders (DMY, YMD),
which place the numbers of '04/03/2024' and '04-03-05' differently. Usage: datetime_input_differential.py OUR_PORT PG_PORT [COUNT]."""
import os
import re
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from datetime_corpus import corpus  # noqa: E402
from extended_protocol import Session, cstr, data_rows  # noqa: E402

TYPES = ["date", "timestamp", "timestamptz", "time"]
COLUMN_TYPES = ["date", "timestamp", "timestamptz", "time"]
INSERTED = 1500
# How many of the texts each other order reads, and inserts.
ORDER_TEXTS = 3000
ORDER_INSERTED = 400
BATCH = 400


def outcome(replies):
    """('v', the first cell) of a row, ('v', None) of none, or ('e', SQLSTATE)."""
    for kind, body in replies:
        if kind == "E":
            fields = dict((f[:1], f[1:]) for f in body.split(b"\0") if f)
            return ("e", fields[b"C"].decode())
        if kind == "D":
            length = struct.unpack("!i", body[2:6])[0]
            return ("v", None if length < 0 else body[6:6 + length].decode())
    return ("v", None)


def split_at_ready(replies):
    """The replies of a pipeline, one list per ReadyForQuery."""
    out, current = [], []
    for kind, body in replies:
        current.append((kind, body))
        if kind == "Z":
            out.append(current)
            current = []
    return out


def read_replies(session, count):
    replies, ready = [], 0
    while ready < count:
        kind, body = session.read_message()
        replies.append((kind, body))
        ready += kind == "Z"
    return split_at_ready(replies)


def literal(text):
    return "'" + text.replace("'", "''") + "'"


def simple_answers(session, statements):
    answers = []
    for start in range(0, len(statements), BATCH):
        chunk = statements[start:start + BATCH]
        for sql in chunk:
            session.send(b"Q", cstr(sql))
        answers += [outcome(r) for r in read_replies(session, len(chunk))]
    return answers


def bound_answers(session, statement, rows):
    """Each row of parameters bound to the prepared `statement`, each with its own Sync."""
    answers = []
    for start in range(0, len(rows), BATCH):
        chunk = rows[start:start + BATCH]
        for values in chunk:
            session.bind(values, statement=statement)
            session.execute()
            session.send(b"S")
        answers += [outcome(r) for r in read_replies(session, len(chunk))]
    return answers


def connect(port, user):
    s = Session(port, user=user)
    s.query("SET TIME ZONE 'UTC'")
    return s


def prepare(session, name, sql):
    session.parse(sql, name=name)
    session.sync()


def year_of(value):
    m = re.match(r"(\d+)-", value)
    return int(m.group(1)) if m else 0


def unheld(value):
    """A value PostgreSQL holds and QorkivDB does not."""
    return value is not None and ("infinity" in value or " BC" in value or year_of(value) > 99999)


def compare(label, texts, ours, theirs, failures):
    for text, a, b in zip(texts, ours, theirs):
        if a == b or (b[0] == "v" and unheld(b[1]) and a[0] == "e"):
            continue
        failures.append(f"{label} {text!r}: qorkivdb {a}, postgresql {b}")


def casts(sessions, texts, failures):
    for t in TYPES:
        statements = [f"SELECT {literal(x)}::{t}" for x in texts]
        ours, theirs = (simple_answers(s, statements) for s in sessions)
        compare(f"literal ::{t}", texts, ours, theirs, failures)
        for s in sessions:
            prepare(s, "cast_" + t, f"SELECT $1::{t}")
        ours, theirs = (bound_answers(s, "cast_" + t, [[x] for x in texts]) for s in sessions)
        compare(f"bound ::{t}", texts, ours, theirs, failures)


def stored(session, table, count, answers):
    """Each insert's refusal, or the value its row reads back (None when the row is missing)."""
    rows = data_rows(session.query(f"SELECT i, v FROM {table} ORDER BY i"))
    values = {int(i): None if v is None else v.decode() for i, v in rows}
    return [a if a[0] == "e" else ("v", values.get(k)) for k, a in zip(range(count), answers)]


def inserts(sessions, texts, failures):
    """Each text inserted into a column of each type, as a literal and as a bound parameter."""
    for t in COLUMN_TYPES:
        literal_table, bound_table = f"dti_{t}", f"dti_{t}_bound"
        for s in sessions:
            for table in (literal_table, bound_table):
                s.query(f"DROP TABLE IF EXISTS {table}")
                s.query(f"CREATE TABLE {table} (i integer, v {t})")
            prepare(s, "insert_" + t, f"INSERT INTO {bound_table} VALUES ($1, $2)")
        statements = [f"INSERT INTO {literal_table} VALUES ({k}, {literal(x)})"
                      for k, x in enumerate(texts)]
        ours, theirs = (stored(s, literal_table, len(texts), simple_answers(s, statements))
                        for s in sessions)
        compare(f"insert literal {t}", texts, ours, theirs, failures)
        rows = [[str(k), x] for k, x in enumerate(texts)]
        ours, theirs = (stored(s, bound_table, len(texts), bound_answers(s, "insert_" + t, rows))
                        for s in sessions)
        compare(f"insert bound {t}", texts, ours, theirs, failures)


def relative(sessions, failures):
    """'now', 'today', 'tomorrow' and 'yesterday' read the statement's clock, in any spelling."""
    checks = [
        "SELECT 'today'::date = current_date, ' TODAY '::date = current_date",
        "SELECT 'tomorrow'::date = current_date + 1, 'yesterday'::date = current_date - 1",
        "SELECT 'today'::timestamp = current_date::timestamp",
        "SELECT 'tomorrow 10:30'::timestamp = (current_date + 1) + time '10:30'",
        "SELECT 'now'::timestamptz = now(), 'NOW'::timestamp = localtimestamp",
        "SELECT 'now'::date = current_date, 'now'::time = localtime",
        "SELECT 'today now'::timestamp", "SELECT 'now 10:00'::timestamp",
        "SELECT 'today'::time", "SELECT 'yesterday epoch'::date", "SELECT 'epoch today'::date = current_date",
    ]
    ours, theirs = (simple_answers(s, checks) for s in sessions)
    compare("relative", checks, ours, theirs, failures)


def main():
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
    sessions = [connect(int(sys.argv[1]), "admin"), connect(int(sys.argv[2]), "postgres")]
    texts = corpus(count)
    failures = []
    casts(sessions, texts, failures)
    inserts(sessions, texts[:INSERTED], failures)
    relative(sessions, failures)
    for order in ("DMY", "YMD"):
        for s in sessions:
            s.query(f"SET DateStyle = 'ISO, {order}'")
        order_failures = []
        casts(sessions, texts[:ORDER_TEXTS], order_failures)
        inserts(sessions, texts[:ORDER_INSERTED], order_failures)
        failures += [f"{order} {line}" for line in order_failures]
    for line in failures[:60]:
        print("DIFF " + line)
    kinds = {}
    for line in failures:
        kinds[line.split(" '")[0]] = kinds.get(line.split(" '")[0], 0) + 1
    for kind, n in sorted(kinds.items()):
        print(f"{n} differ: {kind}")
    print(f"{len(texts)} texts, {len(failures)} answers differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
