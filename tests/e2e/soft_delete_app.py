"""An application's accounts table through psycopg2: a unique e-mail among live rows only (a
partial unique index over a generated lower-cased e-mail) and a generated display name. `run`
inserts, updates, soft-deletes, re-inserts and upserts, checking each answer; `state` prints
the rows and the definitions the catalogs give, for comparison across a restart; `more` checks
that the rules still hold and writes a few rows more.

Usage: soft_delete_app.py PORT run|state|more"""
import json
import sys

import psycopg2

PORT, STEP = int(sys.argv[1]), sys.argv[2]


def connect():
    conn = psycopg2.connect(host="127.0.0.1", port=PORT, user="admin", password="pw",
                            dbname="kivdb")
    conn.autocommit = True
    return conn


def expect_code(cur, code, sql, args=None):
    try:
        cur.execute(sql, args)
    except psycopg2.Error as error:
        if error.pgcode != code:
            raise SystemExit(f"{sql}: {error.pgcode} {error}, expected {code}")
        return
    raise SystemExit(f"{sql}: accepted, expected {code}")


def one(cur, sql, args=None):
    cur.execute(sql, args)
    return cur.fetchone()


def check(what, got, want):
    if got != want:
        raise SystemExit(f"{what}: got {got!r}, want {want!r}")


UPSERT = ("INSERT INTO accounts (id, email, name) VALUES (%s, %s, %s) "
          "ON CONFLICT (email_key) WHERE deleted_at IS NULL "
          "DO UPDATE SET name = excluded.name RETURNING id, display")


def run(cur):
    cur.execute("CREATE TABLE accounts (id int PRIMARY KEY, email text NOT NULL, name text, "
                "deleted_at timestamp, "
                "email_key text GENERATED ALWAYS AS (lower(email)) STORED, "
                "display text GENERATED ALWAYS AS (name || ' <' || email || '>') STORED)")
    cur.execute("CREATE UNIQUE INDEX accounts_live_email ON accounts (email_key) "
                "WHERE deleted_at IS NULL")
    check("insert", one(cur, "INSERT INTO accounts (id, email, name) VALUES (1, %s, %s) "
                             "RETURNING email_key, display", ("Alice@X.com", "Alice")),
          ("alice@x.com", "Alice <Alice@X.com>"))
    expect_code(cur, "23505", "INSERT INTO accounts (id, email, name) VALUES (2, %s, %s)",
                ("ALICE@x.com", "Other"))
    expect_code(cur, "428C9", "INSERT INTO accounts (id, email, email_key) VALUES (2, 'b', 'b')")
    expect_code(cur, "428C9", "UPDATE accounts SET display = 'x' WHERE id = 1")
    check("rename", one(cur, "UPDATE accounts SET name = 'Alice A' WHERE id = 1 "
                             "RETURNING display"), ("Alice A <Alice@X.com>",))
    cur.execute("UPDATE accounts SET deleted_at = '2024-05-01 10:00:00' WHERE id = 1")
    check("re-insert", one(cur, "INSERT INTO accounts (id, email, name) VALUES (2, %s, %s) "
                                "RETURNING email_key", ("alice@x.com", "Alice B")),
          ("alice@x.com",))
    check("upsert", one(cur, UPSERT, (3, "ALICE@X.COM", "Alice C")), (2, "Alice C <alice@x.com>"))
    check("upsert new", one(cur, UPSERT, (4, "bob@x.com", "Bob")), (4, "Bob <bob@x.com>"))
    expect_code(cur, "23505", "UPDATE accounts SET deleted_at = NULL WHERE id = 1")
    # A rolled-back soft delete and re-insert leave the live key where it was.
    cur.execute("BEGIN")
    cur.execute("UPDATE accounts SET deleted_at = '2024-06-01 00:00:00' WHERE id = 2")
    cur.execute("INSERT INTO accounts (id, email, name) VALUES (5, 'alice@x.com', 'Tmp')")
    cur.execute("ROLLBACK")
    expect_code(cur, "23505", "INSERT INTO accounts (id, email, name) VALUES (5, %s, %s)",
                ("Alice@x.com", "Again"))
    # Enough small writes for the checkpoint interval to pass a few times.
    for n in range(10, 40):
        cur.execute("INSERT INTO accounts (id, email, name) VALUES (%s, %s, %s)",
                    (n, f"user{n % 7}@x.com", f"U{n}"))
        cur.execute("UPDATE accounts SET deleted_at = '2024-07-01 00:00:00' WHERE id = %s", (n,))


def state(cur):
    cur.execute("SELECT id, email, name, deleted_at::text, email_key, display FROM accounts "
                "ORDER BY id")
    rows = cur.fetchall()
    definition = one(cur, "SELECT pg_get_indexdef('accounts_live_email'::regclass)")
    cur.execute("SELECT column_name, is_generated, generation_expression "
                "FROM information_schema.columns WHERE table_name = 'accounts' "
                "ORDER BY ordinal_position")
    columns = cur.fetchall()
    return json.dumps({"rows": rows, "index": definition, "columns": columns})


def more(cur):
    expect_code(cur, "23505", "INSERT INTO accounts (id, email, name) VALUES (50, %s, %s)",
                ("ALICE@X.com", "Dup"))
    expect_code(cur, "428C9", "INSERT INTO accounts (id, email, display) VALUES (50, 'q', 'q')")
    check("computed", one(cur, "INSERT INTO accounts (id, email, name) VALUES (50, %s, %s) "
                               "RETURNING email_key, display", ("Carol@X.com", "Carol")),
          ("carol@x.com", "Carol <Carol@X.com>"))
    cur.execute("UPDATE accounts SET deleted_at = '2024-08-01 00:00:00' WHERE id = 2")
    check("upsert after", one(cur, UPSERT, (51, "alice@X.com", "Alice D")),
          (51, "Alice D <alice@X.com>"))


def main():
    conn = connect()
    cur = conn.cursor()
    if STEP == "run":
        run(cur)
    elif STEP == "more":
        more(cur)
    print(state(cur))


if __name__ == "__main__":
    main()
