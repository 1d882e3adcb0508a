#!/usr/bin/env python3
"""Scripts sent as one simple-query message against the same statements sent one by one.

usage: statement_batch.py roads BATCH_PORT SINGLE_PORT PG_PORT
       statement_batch.py script FILE
       statement_batch.py dump PORT FILE
       statement_batch.py same-dump PORT FILE

roads: a script of 1,000 statements (writes on four tables, runs of reads, transaction blocks,
a COPY TO STDOUT) goes to one server as one message and statement by statement to another; every
statement's answer and the final tables must agree. A script with an error stops there, its
implicit transaction rolled back. A script is also compared with PostgreSQL 15. script: writes
another such script to FILE, one statement a line. dump: writes the server's tables to FILE;
same-dump: they must equal it.
"""
import random
import socket
import struct
import sys
import threading

TABLES = ["t0", "t1", "t2", "t3"]
SCRIPT_LENGTH = 1000


def check(cond, what):
    if not cond:
        print("FAIL: " + what, file=sys.stderr)
        sys.exit(1)


class Connection:
    def __init__(self, port, user):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=300)
        body = struct.pack("!i", 196608) + f"user\0{user}\0database\0kivdb\0\0".encode()
        self.sock.sendall(struct.pack("!i", len(body) + 4) + body)
        self.reply()

    def read_exact(self, n):
        data = bytearray()
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            check(chunk, "connection closed")
            data += chunk
        return bytes(data)

    def reply(self):
        """Messages up to ReadyForQuery as (type, body)."""
        out = []
        while True:
            head = self.read_exact(5)
            kind, body = chr(head[0]), self.read_exact(struct.unpack("!i", head[1:5])[0] - 4)
            out.append((kind, body))
            if kind == "Z":
                return out

    def query(self, text):
        raw = text.encode() + b"\0"
        self.sock.sendall(b"Q" + struct.pack("!i", len(raw) + 4) + raw)
        return self.reply()


def error_fields(body):
    fields = {}
    for part in body.split(b"\0"):
        if part:
            fields[chr(part[0])] = part[1:].decode()
    return fields


def answers(messages):
    """What a client sees of each statement: columns, rows, tags, COPY data and errors (SQLSTATE
    and message; a position counts from the start of the text sent, which differs by road)."""
    out = []
    for kind, body in messages:
        if kind == "T":
            count = struct.unpack("!h", body[:2])[0]
            names, at = [], 2
            for _ in range(count):
                end = body.index(b"\0", at)
                names.append(body[at:end].decode())
                at = end + 1 + 18
            out.append(("columns", tuple(names)))
        elif kind == "D":
            count, at, row = struct.unpack("!h", body[:2])[0], 2, []
            for _ in range(count):
                length = struct.unpack("!i", body[at:at + 4])[0]
                at += 4
                row.append(None if length < 0 else body[at:at + length].decode())
                at += max(length, 0)
            out.append(("row", tuple(row)))
        elif kind == "E":
            fields = error_fields(body)
            out.append(("error", fields.get("C"), fields.get("M")))
        elif kind in "Cd":
            out.append((kind, body))
    return out


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return f"answer {i}: {x!r} against {y!r}"
    return f"{len(a)} answers against {len(b)}"


def write_statement(rnd, table, keys):
    """An insert of the table's next key, or an update or delete of any key: none fails."""
    key = rnd.randrange(max(keys[table], 1))
    kind = rnd.choice(["insert", "insert", "update", "delete"])
    if kind == "insert":
        keys[table] += 1
        return f"INSERT INTO {table} VALUES ({keys[table]}, {rnd.randrange(1000)}, 'r{key}')"
    if kind == "update":
        return f"UPDATE {table} SET v = v + 1 WHERE id = {key}"
    return f"DELETE FROM {table} WHERE id = {key}"


def read_statement(rnd, table):
    return rnd.choice([
        f"SELECT count(*), sum(v) FROM {table}",
        f"SELECT v, s FROM {table} WHERE id = {rnd.randrange(150)}",
        f"SELECT id, v FROM {table} WHERE v > 500 ORDER BY id",
    ])


def mixed_script(seed, keys):
    """1,000 statements that all succeed: writes, runs of reads (some setting the session's time
    zone), two transaction blocks and a COPY TO STDOUT. `keys`: each table's highest key."""
    rnd = random.Random(seed)
    out = []
    while len(out) < SCRIPT_LENGTH:
        at = len(out)
        if at in (300, 650):
            out.append("BEGIN")
            out += [write_statement(rnd, rnd.choice(TABLES), keys) for _ in range(20)]
            out += ["SELECT count(*) FROM t0", "SELECT sum(v) FROM t1", "SELECT count(*) FROM t2"]
            out += [write_statement(rnd, rnd.choice(TABLES), keys) for _ in range(10)]
            out.append("COMMIT")
        elif at % 331 == 100:
            # Reads that change the session's time zone answer in script order too.
            for zone in ("Asia/Tokyo", "America/New_York", "UTC"):
                out += [f"SELECT set_config('TimeZone', '{zone}', false) FROM zone_rows",
                        "SELECT at FROM zone_rows"]
        elif at % 211 == 7:
            out.append("COPY t1 TO STDOUT")
        elif rnd.random() < 0.3:
            out += [read_statement(rnd, rnd.choice(TABLES)) for _ in range(rnd.randrange(2, 7))]
        else:
            out.append(write_statement(rnd, rnd.choice(TABLES), keys))
    return out[:SCRIPT_LENGTH]


def clean_script(seed, prefix):
    """Statements that all succeed, for the comparison with PostgreSQL."""
    rnd = random.Random(seed)
    out, next_key = [], {t: 0 for t in TABLES}
    for i in range(300):
        table = prefix + rnd.choice(TABLES)
        if i == 120:
            out += ["BEGIN", f"UPDATE {table} SET v = v * 2 WHERE id < 5",
                    f"SELECT count(*) FROM {table}", "COMMIT"]
        elif i % 50 == 25:
            out.append(f"COPY {table} TO STDOUT")
        elif rnd.random() < 0.3:
            out += [read_statement(rnd, prefix + t) for t in rnd.sample(TABLES, 3)]
        else:
            base = table[len(prefix):]
            next_key[base] += 1
            out.append(f"INSERT INTO {table} VALUES ({next_key[base]}, {rnd.randrange(1000)}, "
                       f"'c{next_key[base]}')")
    return out


def create_tables(conn, prefix=""):
    for table in TABLES:
        result = conn.query(f"CREATE TABLE {prefix}{table} (id INTEGER PRIMARY KEY, v INTEGER, "
                            "s TEXT)")
        check(all(kind != "E" for kind, _ in result), f"create {table}: {result}")


def dump(conn):
    return [answers(conn.query(f"SELECT id, v, s FROM {t} ORDER BY id")) for t in TABLES]


def compare_roads(batch, single, statements):
    one_message = answers(batch.query(";\n".join(statements) + ";"))
    by_one = []
    for statement in statements:
        by_one += answers(single.query(statement))
    check(one_message == by_one, "one message against one by one: " +
          first_difference(one_message, by_one))
    check(sum(1 for a in by_one if a[0] == "d") > 0, "the script copies rows out")
    check(dump(batch) == dump(single), "tables after the two roads")


def stops_at_first_error(batch, single):
    """A failing statement ends the message: the answers up to it are those of the statements
    sent one by one, nothing after it runs, and the message's implicit transaction takes back
    what the statements before it wrote."""
    before = dump(batch)
    statements = ["SELECT count(*) FROM t1", "SELECT count(*) FROM t2",
                  "INSERT INTO t0 VALUES (100001, 1, 'a')", "SELECT count(*) FROM t0",
                  "SELECT * FROM no_such_table", "INSERT INTO t0 VALUES (100002, 2, 'b')",
                  "SELECT 1"]
    one_message = answers(batch.query(";\n".join(statements)))
    by_one = []
    for statement in statements[:5]:
        by_one += answers(single.query(statement))
    single.query("DELETE FROM t0 WHERE id = 100001")
    check(one_message == by_one, "a message with an error against its statements up to it: " +
          first_difference(one_message, by_one))
    check(dump(batch) == before, "tables after a message that failed")


def compare_with_postgres(batch, postgres):
    for conn in (batch, postgres):
        create_tables(conn, "c_")
    statements = clean_script(7, "c_")
    ours = answers(batch.query(";\n".join(statements)))
    theirs = answers(postgres.query(";\n".join(statements)))
    check(ours == theirs, "one message against PostgreSQL: " + first_difference(ours, theirs))


def batch_in_registry(port):
    """While a script runs, another session sees the statement it is running, active."""
    script = Connection(port, "admin")
    done = threading.Event()
    thread = threading.Thread(target=lambda: (script.query(
        "SELECT count(*) FROM t0; CALL DBMS_LOCK.SLEEP(3); SELECT count(*) FROM t1"),
        done.set()))
    thread.start()
    watcher = Connection(port, "admin")
    seen = False
    while not done.is_set() and not seen:
        rows = answers(watcher.query("SELECT state, query FROM pg_stat_activity"))
        seen = ("row", ("active", "CALL DBMS_LOCK.SLEEP(3)")) in rows
    thread.join()
    check(seen, "no session showed the batch's running statement as active")


def main():
    mode = sys.argv[1]
    if mode == "script":
        with open(sys.argv[2], "w") as f:
            # Its inserts take keys above those the roads wrote.
            keys = {table: 50000 for table in TABLES}
            f.write("".join(statement + ";\n" for statement in mixed_script(3, keys)))
    elif mode in ("dump", "same-dump"):
        tables = repr(dump(Connection(int(sys.argv[2]), "admin")))
        with open(sys.argv[3], "w" if mode == "dump" else "r") as f:
            if mode == "dump":
                f.write(tables)
            else:
                check(tables == f.read(), "tables against " + sys.argv[3])
    else:
        batch_port, single_port, pg_port = (int(port) for port in sys.argv[2:5])
        batch, single = Connection(batch_port, "admin"), Connection(single_port, "admin")
        for conn in (batch, single):
            create_tables(conn)
            conn.query("CREATE TABLE zone_rows (id INTEGER PRIMARY KEY, at TIMESTAMPTZ); "
                       "INSERT INTO zone_rows VALUES (1, '2024-06-01 12:00:00+00')")
        keys = {table: 0 for table in TABLES}
        compare_roads(batch, single, mixed_script(1, keys))
        compare_roads(batch, single, mixed_script(2, keys))
        stops_at_first_error(batch, single)
        compare_with_postgres(batch, Connection(pg_port, "postgres"))
        batch_in_registry(batch_port)


if __name__ == "__main__":
    main()
