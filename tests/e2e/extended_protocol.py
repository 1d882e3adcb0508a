#!/usr/bin/env python3
"""Raw extended-query protocol against the real server: usage extended_protocol.py PORT."""
import socket
import struct
import sys


class Session:
    def __init__(self, port, user="admin"):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        params = b"user\0" + user.encode() + b"\0database\0kivdb\0\0"
        body = struct.pack("!i", 196608) + params
        self.sock.sendall(struct.pack("!i", len(body) + 4) + body)
        self.until_ready()

    def send(self, type_byte, body=b""):
        self.sock.sendall(type_byte + struct.pack("!i", len(body) + 4) + body)

    def read_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise RuntimeError("connection closed")
            data += chunk
        return data

    def read_message(self):
        head = self.read_exact(5)
        length = struct.unpack("!i", head[1:5])[0]
        return head[0:1].decode(), self.read_exact(length - 4)

    def until_ready(self):
        """Messages up to and including ReadyForQuery, as (type, body) pairs."""
        out = []
        while True:
            kind, body = self.read_message()
            out.append((kind, body))
            if kind == "Z":
                return out

    def query(self, sql):
        self.send(b"Q", sql.encode() + b"\0")
        replies = self.until_ready()
        errors = [b for k, b in replies if k == "E"]
        check(not errors, f"simple query {sql!r} failed: {errors}")
        return replies

    def parse(self, sql, name="", types=()):
        body = cstr(name) + cstr(sql) + struct.pack("!h", len(types))
        body += b"".join(struct.pack("!i", t) for t in types)
        self.send(b"P", body)

    def bind(self, values, statement="", portal="", param_formats=(), result_formats=()):
        body = cstr(portal) + cstr(statement)
        body += struct.pack("!h", len(param_formats))
        body += b"".join(struct.pack("!h", f) for f in param_formats)
        body += struct.pack("!h", len(values))
        for v in values:
            if v is None:
                body += struct.pack("!i", -1)
            else:
                raw = v if isinstance(v, bytes) else v.encode()
                body += struct.pack("!i", len(raw)) + raw
        body += struct.pack("!h", len(result_formats))
        body += b"".join(struct.pack("!h", f) for f in result_formats)
        self.send(b"B", body)

    def describe(self, kind, name=""):
        self.send(b"D", kind.encode() + cstr(name))

    def execute(self, portal="", max_rows=0):
        self.send(b"E", cstr(portal) + struct.pack("!i", max_rows))

    def close(self, kind, name=""):
        self.send(b"C", kind.encode() + cstr(name))

    def sync(self):
        self.send(b"S")
        return self.until_ready()


def cstr(text):
    return text.encode() + b"\0"


def check(condition, message):
    if not condition:
        print("FAIL: " + message, file=sys.stderr)
        sys.exit(1)


def kinds(replies):
    return "".join(k for k, _ in replies)


def data_rows(replies):
    """Cells of each DataRow; NULL is None."""
    rows = []
    for kind, body in replies:
        if kind != "D":
            continue
        count = struct.unpack("!h", body[:2])[0]
        pos, row = 2, []
        for _ in range(count):
            length = struct.unpack("!i", body[pos:pos + 4])[0]
            pos += 4
            if length < 0:
                row.append(None)
            else:
                row.append(body[pos:pos + length])
                pos += length
        rows.append(row)
    return rows


def parameter_types(replies):
    body = next(b for k, b in replies if k == "t")
    count = struct.unpack("!h", body[:2])[0]
    return [struct.unpack("!i", body[2 + 4 * i:6 + 4 * i])[0] for i in range(count)]


def column_types(replies):
    """(name, type OID) of each RowDescription field."""
    body = next(b for k, b in replies if k == "T")
    count, pos, out = struct.unpack("!h", body[:2])[0], 2, []
    for _ in range(count):
        end = body.index(b"\0", pos)
        out.append((body[pos:end].decode(), struct.unpack("!i", body[end + 7:end + 11])[0]))
        pos = end + 19
    return out


def tags(replies):
    return [b.rstrip(b"\0").decode() for k, b in replies if k == "C"]


def error_codes(replies):
    codes = []
    for kind, body in replies:
        if kind == "E":
            fields = {f[0:1]: f[1:] for f in body.split(b"\0") if f}
            codes.append(fields[b"C"].decode())
    return codes


def test_quotes_and_placeholder_values(s):
    s.query("CREATE TABLE people (id INTEGER, name TEXT)")
    s.parse("INSERT INTO people VALUES ($1, $2)")
    s.bind(["1", "O'Neil"])
    s.execute()
    s.bind(["2", "$1"])
    s.execute()
    s.bind(["3", "x'); DELETE FROM people; --"])
    s.execute()
    replies = s.sync()
    check(kinds(replies) == "12C2C2CZ", f"insert pipeline: {kinds(replies)}")
    s.parse("SELECT name FROM people WHERE id = $1", name="by_id")
    s.describe("S", "by_id")
    replies = s.sync()
    check(kinds(replies) == "1tTZ", f"describe statement with a parameter: {kinds(replies)}")
    check(parameter_types(replies) == [23], f"parameter type: {replies}")
    for key, expected in (("1", b"O'Neil"), ("2", b"$1"), ("3", b"x'); DELETE FROM people; --")):
        s.bind([key], statement="by_id")
        s.describe("P")
        s.execute()
        replies = s.sync()
        check(kinds(replies) == "2TDCZ", f"select by id {key}: {kinds(replies)}")
        check(data_rows(replies) == [[expected]], f"value {key}: {data_rows(replies)}")


def test_statement_without_parameters(s):
    s.parse("SELECT id, name FROM people ORDER BY id", name="all")
    s.describe("S", "all")
    replies = s.sync()
    check(kinds(replies) == "1tTZ", f"describe statement: {kinds(replies)}")


def test_row_limit(s):
    s.bind([], statement="all", portal="cur")
    s.execute("cur", 2)
    s.execute("cur", 2)
    replies = s.sync()
    check(kinds(replies) == "2DDsDCZ", f"row limit: {kinds(replies)}")
    check(tags(replies) == ["SELECT 1"], f"row limit tag: {tags(replies)}")
    check([r[0] for r in data_rows(replies)] == [b"1", b"2", b"3"], "rows in order")
    # Portals end at Sync outside a transaction.
    s.execute("cur")
    replies = s.sync()
    check(error_codes(replies) == ["34000"], f"portal after Sync: {replies}")


def test_returning_keeps_its_tag(s):
    s.parse("INSERT INTO people VALUES ($1, $2) RETURNING id")
    s.bind(["40", "ret"])
    s.describe("P")
    s.execute()
    replies = s.sync()
    check(kinds(replies) == "12TDCZ", f"insert returning: {kinds(replies)}")
    check(tags(replies) == ["INSERT 0 1"], f"insert returning tag: {tags(replies)}")


def test_error_skips_to_sync(s):
    s.parse("SELECT * FROM no_such_table")
    s.bind([])
    s.execute()
    s.parse("INSERT INTO people VALUES (99, 'skipped')")
    s.bind([])
    s.execute()
    replies = s.sync()
    check(kinds(replies) == "12EZ", f"error then skip: {kinds(replies)}")
    s.query("SELECT 1")
    s.parse("SELECT name FROM people WHERE id = 99")
    s.bind([])
    s.execute()
    replies = s.sync()
    check(kinds(replies) == "12CZ" and data_rows(replies) == [], f"skipped insert ran: {replies}")
    # Missing parameter values are refused, not run.
    s.bind([], statement="by_id")
    replies = s.sync()
    check(error_codes(replies) == ["08P01"], f"bind without values: {replies}")


def test_close_and_named_portals(s):
    s.bind(["1"], statement="by_id", portal="p1")
    s.bind(["2"], statement="by_id", portal="p2")
    s.execute("p2")
    s.execute("p1")
    s.close("P", "p1")
    s.close("P", "never-opened")
    s.close("S", "by_id")
    replies = s.sync()
    check(kinds(replies) == "22DCDC333Z", f"named portals and close: {kinds(replies)}")
    check(data_rows(replies) == [[b"$1"], [b"O'Neil"]], f"named portal rows: {data_rows(replies)}")
    s.bind(["1"], statement="by_id")
    replies = s.sync()
    check(error_codes(replies) == ["26000"], f"bind of a closed statement: {replies}")


def test_binary_formats(s):
    s.query("CREATE TABLE typed (d DATE, ts TIMESTAMP, n NUMERIC(10,2), i INTEGER, b BIGINT)")
    s.query("INSERT INTO typed VALUES ('2024-03-01', '2024-03-01 12:30:05', 1234.5, -7, 9000000000)")
    s.parse("SELECT d, ts, n, i, b FROM typed WHERE i = $1", types=(23,))
    s.bind([struct.pack("!i", -7)], param_formats=(1,), result_formats=(1,))
    s.describe("P")
    s.execute()
    replies = s.sync()
    check(kinds(replies) == "12TDCZ", f"binary select: {kinds(replies)}")
    rows = data_rows(replies)
    check(len(rows) == 1, f"binary rows: {rows}")
    d, ts, n, i, b = rows[0]
    check(struct.unpack("!i", d)[0] == 8826, f"binary date: {d!r}")
    check(struct.unpack("!q", ts)[0] == (8826 * 86400 + 12 * 3600 + 30 * 60 + 5) * 1000000,
          f"binary timestamp: {ts!r}")
    check(n == struct.pack("!hhHhhh", 2, 0, 0, 2, 1234, 5000), f"binary numeric: {n!r}")
    check(struct.unpack("!i", i)[0] == -7, f"binary int4: {i!r}")
    check(struct.unpack("!q", b)[0] == 9000000000, f"binary int8: {b!r}")


def test_text_null_parameters(s):
    """A text parameter 'NULL' is stored as text, a NULL parameter as NULL; both come back
    apart in text and binary results."""
    s.query("CREATE TABLE spelled (id INTEGER, s TEXT, n INTEGER)")
    s.parse("INSERT INTO spelled VALUES ($1, $2, $3)")
    for values in (["1", "NULL", None], ["2", None, "7"], ["3", "null", None]):
        s.bind(values)
        s.execute()
    s.sync()
    s.parse("SELECT s, s IS NULL, n FROM spelled WHERE id = $1", name="spelled")
    for formats in ((), (1,)):
        rows = []
        for key in ("1", "2", "3"):
            s.bind([key], statement="spelled", result_formats=formats)
            s.execute()
            rows += data_rows(s.sync())
        want_bool = (b"\x00", b"\x01") if formats else (b"f", b"t")
        n = struct.pack("!i", 7) if formats else b"7"
        check(rows == [[b"NULL", want_bool[0], None], [None, want_bool[1], n],
                       [b"null", want_bool[0], None]], f"text NULL parameters {formats}: {rows}")


def test_describe_tells_types(s):
    """Describe of a parameterised statement: the parameters' and columns' real types, without
    running it; the rows of Execute agree. Statements returning nothing answer NoData."""
    s.query("CREATE TABLE described (id INTEGER PRIMARY KEY, born DATE, b BYTEA, amount NUMERIC(8,2))")
    cases = (
        ("SELECT * FROM described WHERE id = $1", [23],
         [("id", 23), ("born", 1082), ("b", 17), ("amount", 1700)]),
        ("SELECT born + 1, id * 2, $1::int + 1, amount > 0 FROM described WHERE born < $2",
         [23, 1082], [("?column?", 1082), ("?column?", 23), ("?column?", 23), ("?column?", 16)]),
        ("INSERT INTO described (b, id) VALUES ($1, $2) RETURNING id, b", [17, 23],
         [("id", 23), ("b", 17)]),
        ("SELECT 42, now(), current_date, 7.0 / 2 LIMIT $1", [20],
         [("?column?", 23), ("now", 1184), ("current_date", 1082), ("?column?", 1700)]),
    )
    for sql, params, columns in cases:
        s.parse(sql, name="d")
        s.describe("S", "d")
        replies = s.sync()
        check(kinds(replies) == "1tTZ", f"describe {sql}: {replies}")
        check(parameter_types(replies) == params, f"parameters of {sql}: {replies}")
        check([t for _, t in column_types(replies)] == [t for _, t in columns],
              f"columns of {sql}: {column_types(replies)}")
        s.close("S", "d")
        s.sync()
    s.parse("UPDATE described SET born = $1 WHERE id = $2", name="u")
    s.describe("S", "u")
    replies = s.sync()
    check(kinds(replies) == "1tnZ" and parameter_types(replies) == [1082, 23], f"update: {replies}")
    # An untyped binary value for a bytea column is stored byte for byte.
    s.parse("INSERT INTO described (id, b) VALUES ($1, $2)")
    s.bind([b"1", b"\x00\xde\xad\xff"], param_formats=(0, 1))
    s.execute()
    check(kinds(s.sync()) == "12CZ", "untyped binary bytea insert")
    s.parse("SELECT b, born FROM described WHERE id = $1", name="r")
    s.describe("S", "r")
    s.bind(["1"], statement="r")
    s.execute()
    replies = s.sync()
    check(data_rows(replies) == [[b"\\x00deadff", None]], f"bytea back: {replies}")
    # An error while describing is sent at Flush, before any Sync.
    s.parse("SELECT * FROM no_such_table WHERE id = $1")
    s.describe("S")
    s.send(b"H")
    got = [s.read_message()[0] for _ in range(2)]
    check(got == ["1", "E"], f"error at Flush: {got}")
    check(kinds(s.sync()) == "Z", "sync after flushed error")


def test_transaction_status(s):
    for sql, status in (("BEGIN", b"T"), ("INSERT INTO people VALUES (5, 'tx')", b"T"),
                        ("ROLLBACK", b"I")):
        s.parse(sql)
        s.bind([])
        s.execute()
        replies = s.sync()
        check(replies[-1] == ("Z", status), f"status after {sql}: {replies}")
    s.parse("SELECT name FROM people WHERE id = 5")
    s.bind([])
    s.execute()
    check(data_rows(s.sync()) == [], "rolled-back row visible")


def main():
    s = Session(int(sys.argv[1]))
    for test in (test_quotes_and_placeholder_values, test_statement_without_parameters,
                 test_row_limit, test_returning_keeps_its_tag, test_error_skips_to_sync, test_close_and_named_portals,
                 test_binary_formats, test_text_null_parameters, test_describe_tells_types,
                 test_transaction_status):
        test(s)
    s.send(b"X")
    print("ok")


if __name__ == "__main__":
    main()
