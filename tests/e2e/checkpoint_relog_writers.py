"""Writers of accounts and rows side by side under frequent checkpoints.

    checkpoint_relog_writers.py PORT run WRITERS OPS   writes, then prints the state they left
    checkpoint_relog_writers.py PORT state             prints the state the server holds

Each writer creates, alters and drops accounts of its own (names come back after a DROP), inserts
rows keyed by a sequence, updates its own rows and commits two-statement transactions. A writer
keeps what each acknowledged statement did; after all have finished, the server must hold exactly
that. The state is printed as one line, "STATE <json>", for the caller to compare after a restart.
"""

import json
import sys
import threading

import psycopg2

SETUP = [
    "CREATE SEQUENCE ids",
    "CREATE TABLE items (id INTEGER PRIMARY KEY, w INTEGER NOT NULL, v INTEGER NOT NULL)",
    "CREATE INDEX items_w ON items (w)",
]


def connect(port):
    conn = psycopg2.connect(host="127.0.0.1", port=port, user="admin", password="pw",
                            dbname="kivdb", connect_timeout=20)
    conn.autocommit = True
    return conn


def server_state(cur):
    cur.execute("SELECT rolname, rolcreatedb FROM pg_roles WHERE rolname LIKE 'u%' ORDER BY 1")
    accounts = {name: createdb for name, createdb in cur.fetchall()}
    cur.execute("SELECT id, w, v FROM items ORDER BY id")
    rows = {str(i): [w, v] for i, w, v in cur.fetchall()}
    return {"accounts": accounts, "rows": rows}


class Writer:
    """One session's statements and what each acknowledged one left."""

    def __init__(self, port, w, ops, state):
        self.port, self.w, self.ops = port, w, ops
        self.accounts = {n: c for n, c in state["accounts"].items() if n.startswith(f"u{w}_")}
        self.rows = {int(i): r for i, r in state["rows"].items() if r[0] == w}
        self.error = None

    def account_op(self, cur, i):
        name = f"u{self.w}_{(i // 6) % 2}"
        if name in self.accounts:
            cur.execute(f"DROP USER {name}")
            del self.accounts[name]
        else:
            cur.execute(f"CREATE USER {name} PASSWORD 'p{i}'")
            self.accounts[name] = False

    def alter_op(self, cur, i):
        for name in sorted(self.accounts):
            flag = not self.accounts[name]
            cur.execute(f"ALTER USER {name} {'CREATEDB' if flag else 'NOCREATEDB'}")
            self.accounts[name] = flag
            return
        self.insert_op(cur, i)

    def insert_op(self, cur, i):
        cur.execute("INSERT INTO items VALUES (nextval('ids'), %s, %s) RETURNING id",
                    (self.w, i))
        self.rows[cur.fetchone()[0]] = [self.w, i]

    def update_op(self, cur, i):
        cur.execute("UPDATE items SET v = v + 1 WHERE w = %s AND id %% 3 = %s", (self.w, i % 3))
        for key, row in self.rows.items():
            if key % 3 == i % 3:
                row[1] += 1

    def transaction_op(self, cur, i):
        cur.execute("BEGIN")
        cur.execute("INSERT INTO items VALUES (nextval('ids'), %s, %s) RETURNING id",
                    (self.w, -i))
        key = cur.fetchone()[0]
        cur.execute("UPDATE items SET v = v * 2 WHERE id = %s", (key,))
        cur.execute("COMMIT")
        self.rows[key] = [self.w, -2 * i]

    def run(self):
        steps = [self.account_op, self.alter_op, self.insert_op, self.insert_op,
                 self.update_op, self.transaction_op]
        try:
            conn = connect(self.port)
            cur = conn.cursor()
            for i in range(self.ops):
                steps[i % len(steps)](cur, i)
            conn.close()
        except Exception as e:  # reported by the caller
            self.error = f"writer {self.w}: {e}"


def run(port, writers, ops):
    conn = connect(port)
    cur = conn.cursor()
    cur.execute("SELECT count(*) FROM pg_class WHERE relname = 'items'")
    if cur.fetchone()[0] == 0:
        for statement in SETUP:
            cur.execute(statement)
    before = server_state(cur)
    team = [Writer(port, w, ops, before) for w in range(writers)]
    threads = [threading.Thread(target=writer.run) for writer in team]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    errors = [writer.error for writer in team if writer.error]
    if errors:
        sys.exit("\n".join(errors))
    acked = {"accounts": {}, "rows": {}}
    for writer in team:
        acked["accounts"].update(writer.accounts)
        acked["rows"].update({str(k): v for k, v in writer.rows.items()})
    acked["accounts"] = dict(sorted(acked["accounts"].items()))
    acked["rows"] = dict(sorted(acked["rows"].items(), key=lambda kv: int(kv[0])))
    live = server_state(cur)
    if live != acked:
        sys.exit(f"live state differs from the acknowledged one:\nlive:  {live}\nacked: {acked}")
    print("STATE " + json.dumps(live, sort_keys=True))


def main():
    port = int(sys.argv[1])
    if sys.argv[2] == "run":
        run(port, int(sys.argv[3]), int(sys.argv[4]))
    else:
        print("STATE " + json.dumps(server_state(connect(port).cursor()), sort_keys=True))


if __name__ == "__main__":
    main()
