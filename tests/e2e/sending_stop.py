"""A statement is stopped while it sends its rows, on QorkivDB as on PostgreSQL 15: a join of a
million rows whose client has read its first row, then its statement_timeout passes or a
CancelRequest or pg_terminate_backend arrives, through the simple and the extended protocol,
outside and inside an explicit transaction. The client reads PostgreSQL's SQLSTATE and message,
its session stays usable (the explicit transaction aborted until ROLLBACK), and a terminated
session hears FATAL and closes. Nothing is timed: a read that waits over a minute fails."""
import os
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from statement_batch import error_fields  # noqa: E402

KIV_PORT, PG_PORT = int(sys.argv[1]), int(sys.argv[2])
HANG_GUARD = 60

FIXTURE = [
    "CREATE TABLE sa (id INT, k INT)",
    "INSERT INTO sa SELECT g, g % 4 FROM generate_series(1, 2000) g",
]
JOIN = "SELECT a.id, b.id FROM sa a JOIN sa b ON a.k = b.k"


def cstr(text):
    return text.encode() + b"\0"


class Client:
    def __init__(self, port, user):
        self.port = port
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=HANG_GUARD)
        body = struct.pack("!i", 196608) + cstr("user") + cstr(user) + cstr("database")
        body += cstr("kivdb") + b"\0"
        self.sock.sendall(struct.pack("!i", len(body) + 4) + body)
        self.pid = self.key = None
        for kind, payload in self.until_ready():
            if kind == "K":
                self.pid, self.key = struct.unpack("!ii", payload)

    def send(self, kind, body=b""):
        self.sock.sendall(kind + struct.pack("!i", len(body) + 4) + body)

    def read_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise EOFError("connection closed")
            data += chunk
        return data

    def read_message(self):
        head = self.read_exact(5)
        length = struct.unpack("!i", head[1:])[0]
        return chr(head[0]), self.read_exact(length - 4)

    def until_ready(self):
        replies = []
        while True:
            kind, body = self.read_message()
            replies.append((kind, body))
            if kind == "Z":
                return replies

    def simple(self, sql):
        self.send(b"Q", cstr(sql))
        return outcome(self.until_ready())

    def extended(self, sql):
        self.send(b"P", cstr("") + cstr(sql) + struct.pack("!h", 0))
        self.send(b"B", cstr("") + cstr("") + struct.pack("!hhh", 0, 0, 0))
        self.send(b"E", cstr("") + struct.pack("!i", 0))
        self.send(b"S")

    def cancel(self):
        """A CancelRequest on a connection of its own, as libpq sends it."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=HANG_GUARD) as c:
            c.sendall(struct.pack("!iiii", 16, 80877102, self.pid, self.key))
            c.recv(1)


def outcome(replies):
    """What a client reads: the error's severity, SQLSTATE and message (or the tag), the rows
    seen, and the transaction status of ReadyForQuery (None when the connection closed)."""
    rows = sum(1 for kind, _ in replies if kind == "D")
    status = next((body.decode() for kind, body in replies if kind == "Z"), None)
    for kind, body in replies:
        if kind == "E":
            f = error_fields(body)
            return (f.get("S"), f.get("C"), f.get("M"), rows > 0, status)
    tag = next((body.rstrip(b"\0").decode() for kind, body in replies if kind == "C"), None)
    return ("ok", tag, None, rows > 0, status)


def first_row_then(client, trigger):
    """Reads up to the first DataRow, pulls the trigger, then reads the rest: the outcome."""
    replies = []
    while True:
        kind, body = client.read_message()
        replies.append((kind, body))
        if kind == "D":
            break
        if kind == "Z":
            raise AssertionError(f"the join answered no row: {outcome(replies)}")
        if kind == "E":
            # Stopped before its first row (a loaded machine ran the join past the timeout):
            # the same answer, only earlier.
            return outcome(replies + rest_of_answer(client))
    trigger()
    return outcome(replies + rest_of_answer(client))


def rest_of_answer(client):
    """The messages up to ReadyForQuery, or to the end of a closed connection."""
    replies = []
    try:
        while not replies or replies[-1][0] != "Z":
            replies.append(client.read_message())
    except EOFError:
        pass
    return replies


def run_join(client, protocol):
    if protocol == "simple":
        client.send(b"Q", cstr(JOIN))
    else:
        client.extended(JOIN)


def timeout_case(port, user, protocol, in_transaction):
    c = Client(port, user)
    c.simple("SET statement_timeout = '2s'")
    if in_transaction:
        c.simple("BEGIN")
    run_join(c, protocol)
    # The first row is in: the statement is sending when its time runs out.
    cut = first_row_then(c, lambda: time.sleep(2.5))
    after = [c.simple("ROLLBACK")[0:2] if in_transaction else None, c.simple("SELECT 1")]
    return cut, after


def cancel_case(port, user, protocol, in_transaction):
    c = Client(port, user)
    if in_transaction:
        c.simple("BEGIN")
    run_join(c, protocol)
    cut = first_row_then(c, c.cancel)
    after = [c.simple("ROLLBACK")[0:2] if in_transaction else None, c.simple("SELECT 1")]
    return cut, after


def terminate_case(port, user, protocol, _):
    c = Client(port, user)
    other = Client(port, user)
    run_join(c, protocol)
    cut = first_row_then(c, lambda: other.simple(f"SELECT pg_terminate_backend({c.pid})"))
    return cut, other.simple("SELECT 1")


def without_rows_seen(result):
    cut, after = result
    return cut[:3] + cut[4:], after


def main():
    for port, user in ((KIV_PORT, "admin"), (PG_PORT, "postgres")):
        c = Client(port, user)
        for sql in FIXTURE:
            if c.simple(sql)[0] != "ok":
                print(f"fixture failed on port {port}: {sql}")
                return 1
    failures = 0
    cases = [(case, protocol, in_transaction)
             for case in (timeout_case, cancel_case)
             for protocol in ("simple", "extended") for in_transaction in (False, True)]
    cases += [(terminate_case, protocol, False) for protocol in ("simple", "extended")]
    for case, protocol, in_transaction in cases:
        label = f"{case.__name__} {protocol}{' in a transaction' if in_transaction else ''}"
        ours = case(KIV_PORT, "admin", protocol, in_transaction)
        theirs = case(PG_PORT, "postgres", protocol, in_transaction)
        # Whether rows came before the stop is the machine's pace, not the answer.
        if without_rows_seen(ours) != without_rows_seen(theirs):
            failures += 1
            print(f"DIFF {label}\n  qorkivdb:   {ours}\n  postgresql: {theirs}")
        else:
            print(f"same {label}: {ours[0]} (rows sent before the stop: {ours[0][3]})")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
