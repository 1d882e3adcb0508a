#!/usr/bin/env python3
"""The KIVPUMP channel against the real server: usage kivpump.py PG_PORT UDP_PORT.

Opens a channel session on a raw PostgreSQL connection, sends statements and bundles as UDP
datagrams and reads the SACKs that the server writes into the connection before its next reply.
"""
import socket
import struct
import sys
import time
import zlib


def check(cond, what):
    if not cond:
        print("FAIL: " + what, file=sys.stderr)
        sys.exit(1)


def packet(session, seq, payload):
    head = b"KIVP" + struct.pack("!IIHH", session, seq, 0, len(payload)) + payload
    return head + struct.pack("!I", zlib.crc32(head))


def bundle(table, columns, rows, corrupt_crc=False):
    data = b""
    for row in rows:
        for v in row:
            data += struct.pack("!I", 0xFFFFFFFF) if v is None else struct.pack("!I", len(v)) + v
    crc = zlib.crc32(data) ^ (1 if corrupt_crc else 0)
    name = table.encode()
    out = b"KIVB" + struct.pack("!HHIIHHII", 1, 4, len(rows), 0, len(name), len(columns), 0, crc)
    out += name
    for c in columns:
        out += b"\x04" + struct.pack("!H", len(c)) + c.encode()
    return out + data


class Connection:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        body = struct.pack("!i", 196608) + b"user\0admin\0database\0kivdb\0\0"
        self.sock.sendall(struct.pack("!i", len(body) + 4) + body)
        self.sacks = []
        self.reply()

    def read_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            check(chunk, "connection closed")
            data += chunk
        return data

    def read_sack(self):
        highest, rows, count = struct.unpack("!IIH", self.read_exact(10))
        errors = []
        for _ in range(count):
            seq, status, length = struct.unpack("!IHH", self.read_exact(8))
            check(status == 1, f"error status {status}")
            errors.append((seq, self.read_exact(length).decode()))
        self.sacks.append((highest, rows, errors))

    def reply(self):
        """Messages up to ReadyForQuery as (type, body); SACKs met on the way go to self.sacks."""
        out = []
        while True:
            head = self.read_exact(4)
            if head == b"SACK":
                self.read_sack()
                continue
            head += self.read_exact(1)
            length = struct.unpack("!i", head[1:5])[0]
            kind, body = chr(head[0]), self.read_exact(length - 4)
            out.append((kind, body))
            if kind == "Z":
                return out

    def query(self, text):
        raw = text if isinstance(text, bytes) else text.encode()
        raw += b"\0"
        self.sock.sendall(b"Q" + struct.pack("!i", len(raw) + 4) + raw)
        return self.reply()

    def tag(self, text):
        replies = self.query(text)
        errors = [error_message(b) for k, b in replies if k == "E"]
        check(not errors, f"{text!r}: {errors}")
        return [b[:-1].decode() for k, b in replies if k == "C"][0]

    def rows(self, text):
        return [data_row(b) for k, b in self.query(text) if k == "D"]

    def await_sacks(self, n):
        """Sends a no-op query until n SACKs have arrived (the server writes them only then)."""
        deadline = time.time() + 60
        while len(self.sacks) < n:
            check(time.time() < deadline, f"waiting for {n} SACKs, have {self.sacks}")
            self.tag("SELECT 1")
            time.sleep(0.02)
        got, self.sacks = self.sacks, []
        return got


def error_message(body):
    fields = dict((f[:1].decode(), f[1:].decode()) for f in body.split(b"\0") if f)
    return fields.get("C", ""), fields.get("M", "")


def data_row(body):
    count = struct.unpack("!h", body[:2])[0]
    at, out = 2, []
    for _ in range(count):
        length = struct.unpack("!i", body[at:at + 4])[0]
        at += 4
        out.append(None if length < 0 else body[at:at + length].decode())
        at += max(length, 0)
    return tuple(out)


def main():
    pg_port, udp_port = int(sys.argv[1]), int(sys.argv[2])
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    conn = Connection(pg_port)
    conn.tag("CREATE TABLE pump (id INTEGER PRIMARY KEY, name TEXT)")

    tag = conn.tag(" kivpump session start ;")
    parts = tag.split()
    check(parts[:2] == ["KIVPUMP", "SESSION"] and parts[3:] == ["UDP", str(udp_port)], tag)
    session = int(parts[2])

    def send(seq, payload, to=None):
        udp.sendto(packet(session if to is None else to, seq, payload), ("127.0.0.1", udp_port))

    # Two inserts and a failing statement: rows 2 and one entry with the packet's sequence.
    send(5, b"INSERT INTO pump VALUES (1, 'a'); INSERT INTO pump VALUES (2, 'b');"
            b" INSERT INTO missing VALUES (1)")
    [(highest, rows, errors)] = conn.await_sacks(1)
    check((highest, rows) == (5, 2), f"sack {highest} {rows}")
    check(len(errors) == 1 and errors[0][0] == 5 and "missing" in errors[0][1], str(errors))
    # A datagram that is not UTF-8 runs none of its statements.
    send(6, b"INSERT INTO pump VALUES (90, 'x'); INSERT INTO pump VALUES (91, 'a\xffb')")
    check(conn.await_sacks(1) == [(6, 0, [(6, 'invalid byte sequence for encoding "UTF8": 0xff')])],
          "datagram that is not UTF-8")

    # A bad CRC and an unknown session are dropped; the packets after them are answered, out of
    # order sequences keep the highest seen.
    bad = bytearray(packet(session, 50, b"INSERT INTO pump VALUES (99, 'x')"))
    bad[-1] ^= 1
    udp.sendto(bytes(bad), ("127.0.0.1", udp_port))
    send(51, b"INSERT INTO pump VALUES (98, 'x')", to=session ^ 0x5A5A5A5A)
    send(9, b"")
    send(7, b"SELECT 1")
    sacks = conn.await_sacks(2)
    check([(h, r, e) for h, r, e in sacks] == [(9, 0, []), (9, 0, [])], str(sacks))

    # A bundle datagram: one INSERT of its rows, quotes and NULL kept.
    send(10, bundle("pump", ["id", "name"], [[b"3", b"O'Brien"], [b"4", None]]))
    check(conn.await_sacks(1) == [(10, 2, [])], "bundle sack")
    # A bundle whose rows the engine refuses (a duplicate key) stores none of them.
    send(11, bundle("pump", ["id", "name"], [[b"5", b"e"], [b"1", b"dup"]]))
    [(highest, rows, errors)] = conn.await_sacks(1)
    check(rows == 0 and len(errors) == 1 and errors[0][0] == 11, f"dup bundle {errors}")

    # Datagrams speak for the connection: they join its open transaction.
    conn.tag("BEGIN")
    send(12, b"INSERT INTO pump VALUES (20, 'in transaction')")
    check(conn.await_sacks(1) == [(12, 1, [])], "transaction sack")
    conn.tag("ROLLBACK")
    check(conn.rows("SELECT COUNT(*) FROM pump WHERE id = 20") == [("0",)], "rolled back")

    # Bundles through the PostgreSQL door.
    check(conn.tag(bundle("pump", ["id", "name"], [[b"6", b""], [b"7", b"g"]])) == "INSERT 0 2",
          "pg bundle")
    replies = conn.query(bundle("pump", ["id", "name"], [[b"8", b"h"]], corrupt_crc=True))
    check([error_message(b) for k, b in replies if k == "E"] ==
          [("XX000", "KIVBUNDLE ERROR: Checksum mismatch")], str(replies))
    # Rows the table refuses (a key clash) are the bundle's refusal too, and none of it is stored.
    replies = conn.query(bundle("pump", ["id", "name"], [[b"30", b"x"], [b"6", b"again"]]))
    errors = [error_message(b) for k, b in replies if k == "E"]
    check(len(errors) == 1 and errors[0][0] == "XX000" and
          errors[0][1].startswith("KIVBUNDLE ERROR: ") and "violates" in errors[0][1], str(errors))
    check(conn.rows("SELECT COUNT(*) FROM pump WHERE id = 30") == [("0",)], "refused bundle")

    # After END the session's datagrams are dropped; a new session's are answered.
    check(conn.tag("KIVPUMP SESSION END") == f"KIVPUMP SESSION {session} CLOSED", "end")
    send(13, b"INSERT INTO pump VALUES (97, 'late')")
    new_session = int(conn.tag("KIVPUMP SESSION START").split()[2])
    check(new_session != session, "fresh id")
    send(1, b"INSERT INTO pump VALUES (8, 'h')", to=new_session)
    check(conn.await_sacks(1) == [(1, 1, [])], "new session sack")

    # Only the connection's address is heard: a datagram naming the session from another one
    # runs nothing and gets no SACK. A sequence number sent again is not run again (the row would
    # clash with itself): it gets its first SACK once more.
    stranger = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    stranger.bind(("127.0.0.2", 0))
    stranger.sendto(packet(new_session, 2, b"INSERT INTO pump VALUES (96, 'spoofed')"),
                    ("127.0.0.1", udp_port))
    send(1, b"INSERT INTO pump VALUES (8, 'h')", to=new_session)
    send(3, b"", to=new_session)
    check(conn.await_sacks(2) == [(1, 1, []), (3, 0, [])], "repeated sequence")

    rows = conn.rows("SELECT id, name FROM pump ORDER BY id")
    expected = [("1", "a"), ("2", "b"), ("3", "O'Brien"), ("4", None), ("6", ""), ("7", "g"),
                ("8", "h")]
    check(rows == expected, f"rows {rows}")


if __name__ == "__main__":
    main()
