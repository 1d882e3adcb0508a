"""Unique keys beside PostgreSQL 15: unique indexes over expressions (and over columns and
expressions, partial), ON CONFLICT inferring them, creation over colliding rows, NULLS NOT
DISTINCT in both spellings, deferrable keys checked at the end of the statement or at COMMIT,
and EXCLUDE. Each statement's rows, or its SQLSTATE, message and DETAIL, must agree.

Usage: unique_keys_differential.py KIV_PORT PG_PORT
"""
import sys

from everyday_sql_differential import count_differences, sessions_with


FIXTURE = [
    "CREATE TABLE users (id INT PRIMARY KEY, email TEXT)",
    "CREATE UNIQUE INDEX users_lower_email ON users (lower(email))",
    "INSERT INTO users VALUES (1, 'A@x.com')",
    "CREATE TABLE m (a INT, b INT, tag TEXT, active BOOLEAN)",
    "CREATE UNIQUE INDEX m_mod ON m ((a % 10))",
    "CREATE UNIQUE INDEX m_mix ON m (b, (a % 3))",
    "CREATE UNIQUE INDEX m_tag ON m (upper(tag)) WHERE active",
    "INSERT INTO m VALUES (1, 1, 'x', true), (2, 1, 'x', false)",
    "CREATE TABLE c (email TEXT)",
    "CREATE TABLE n (a INT, b INT, UNIQUE NULLS NOT DISTINCT (a))",
    "CREATE TABLE n2 (a INT, b INT)",
    "INSERT INTO n2 VALUES (NULL, 1), (NULL, 1)",
    "INSERT INTO c VALUES ('A@x.com'), ('a@x.com')",
    "CREATE TABLE dk (id INT PRIMARY KEY, k INT UNIQUE DEFERRABLE)",
    "CREATE TABLE dd (id INT PRIMARY KEY, k INT, "
    "CONSTRAINT dd_k UNIQUE (k) DEFERRABLE INITIALLY DEFERRED)",
    "CREATE TABLE dpk (a INT PRIMARY KEY DEFERRABLE, b TEXT)",
    "INSERT INTO dk VALUES (1, 1), (2, 2)",
    "INSERT INTO dd VALUES (1, 1), (2, 2)",
    "INSERT INTO dpk VALUES (1, 'one'), (2, 'two')",
]

# Deferrable keys: checked at the statement's end (INITIALLY IMMEDIATE) or at COMMIT, by SET
# CONSTRAINTS at once; never an ON CONFLICT arbiter nor a referenced key.
DEFERRABLE = [
    "UPDATE dk SET k = 3 - k",
    "SELECT id, k FROM dk ORDER BY id",
    "UPDATE dpk SET a = 3 - a RETURNING a, b",
    "INSERT INTO dk VALUES (3, 1)",
    "INSERT INTO dk VALUES (3, 5), (4, 5)",
    "UPDATE dk SET k = 1",
    "SELECT id, k FROM dk ORDER BY id",
    # two UPDATEs swap keys; the key they share in between waits for COMMIT
    "BEGIN",
    "UPDATE dd SET k = 2 WHERE id = 1",
    "SELECT id FROM dd WHERE k = 2 ORDER BY id",
    "UPDATE dd SET k = 1 WHERE id = 2",
    "COMMIT",
    "SELECT id, k FROM dd ORDER BY id",
    # a key shared at COMMIT fails it and keeps nothing of the transaction
    "BEGIN",
    "INSERT INTO dd VALUES (3, 3)",
    "UPDATE dd SET k = 1 WHERE id = 1",
    "COMMIT",
    "SELECT id, k FROM dd ORDER BY id",
    "INSERT INTO dd VALUES (4, 1)",
    "BEGIN",
    "UPDATE dd SET k = 1 WHERE id = 1",
    "SET CONSTRAINTS ALL IMMEDIATE",
    "ROLLBACK",
    "BEGIN",
    "UPDATE dd SET k = 1 WHERE id = 1",
    "SET CONSTRAINTS dd_k IMMEDIATE",
    "ROLLBACK",
    "BEGIN",
    "SET CONSTRAINTS dk_k_key, dpk_pkey DEFERRED",
    "UPDATE dk SET k = 2 WHERE id = 2",
    "INSERT INTO dpk VALUES (1, 'again')",
    "DELETE FROM dpk WHERE b = 'again'",
    "UPDATE dk SET k = 1 WHERE id = 1",
    "COMMIT",
    "SELECT id, k FROM dk ORDER BY id",
    "BEGIN",
    "SET CONSTRAINTS dd_pkey DEFERRED",
    "ROLLBACK",
    "BEGIN",
    "SET CONSTRAINTS no_such_key DEFERRED",
    "ROLLBACK",
    "BEGIN",
    "SAVEPOINT s",
    "INSERT INTO dd VALUES (5, 1)",
    "ROLLBACK TO SAVEPOINT s",
    "COMMIT",
    "SELECT id, k FROM dd ORDER BY id",
    "INSERT INTO dd VALUES (6, 1) ON CONFLICT (k) DO NOTHING",
    "INSERT INTO dd VALUES (6, 1) ON CONFLICT DO NOTHING",
    "INSERT INTO dd VALUES (6, 1) ON CONFLICT ON CONSTRAINT dd_k DO NOTHING",
    "CREATE TABLE dref (k INT REFERENCES dd (k))",
    "CREATE TABLE dref (a INT REFERENCES dpk)",
    "CREATE TABLE dbad (a INT UNIQUE INITIALLY DEFERRED NOT DEFERRABLE)",
    "ALTER TABLE dk ADD CONSTRAINT dk_id UNIQUE (id) DEFERRABLE INITIALLY DEFERRED",
    "ALTER TABLE dd ADD COLUMN j INT UNIQUE DEFERRABLE",
    "SELECT conname, condeferrable, condeferred, pg_get_constraintdef(oid) FROM pg_constraint "
    "WHERE conrelid IN ('dk'::regclass, 'dd'::regclass, 'dpk'::regclass) ORDER BY 1",
    "SELECT c.relname, i.indimmediate FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
    "WHERE i.indrelid IN ('dk'::regclass, 'dd'::regclass, 'dpk'::regclass) ORDER BY 1",
    "SELECT constraint_name, is_deferrable, initially_deferred FROM "
    "information_schema.table_constraints WHERE table_name = 'dd' "
    "AND constraint_type <> 'CHECK' ORDER BY 1",
]

STATEMENTS = [
    # item by item: the expression's key refuses, names the index and shows the key
    "INSERT INTO users VALUES (2, 'a@x.com')",
    "INSERT INTO users VALUES (2, NULL), (3, NULL)",
    "UPDATE users SET email = 'a@X.COM' WHERE id = 2",
    "INSERT INTO users VALUES (4, 'b@x.com'), (5, 'B@x.com')",
    "INSERT INTO users VALUES (6, 'C@X.com') ON CONFLICT (lower(email)) DO NOTHING",
    "INSERT INTO users VALUES (7, 'a@X.com') ON CONFLICT (lower(email)) "
    "DO UPDATE SET email = EXCLUDED.email RETURNING id, email",
    "INSERT INTO users VALUES (8, 'x@x.com') ON CONFLICT (upper(email)) DO NOTHING",
    "SELECT id, email FROM users ORDER BY id",
    "INSERT INTO m VALUES (11, 5, 'y', false)",
    "INSERT INTO m VALUES (3, 1, 'y', false), (6, 1, 'z', false)",
    "INSERT INTO m VALUES (4, 2, 'X', true)",
    "INSERT INTO m VALUES (4, 2, 'X', false)",
    "INSERT INTO m VALUES (5, 2, 'y', true) ON CONFLICT (upper(tag)) WHERE active DO NOTHING",
    "INSERT INTO m VALUES (9, 9, 'y', true) ON CONFLICT (upper(tag)) WHERE active DO NOTHING",
    "UPDATE m SET active = true WHERE a = 4",
    "SELECT a, b, tag, active FROM m ORDER BY a",
    # unnamed indexes are named as PostgreSQL names them
    "CREATE UNIQUE INDEX ON m (tag, (a + b))",
    "CREATE UNIQUE INDEX ON m (lower(tag), a)",
    "CREATE UNIQUE INDEX ON m (lower(tag), a)",
    "SELECT indexname FROM pg_indexes WHERE tablename = 'm' ORDER BY 1",
    # creation over colliding rows: refused, nothing left behind
    "CREATE UNIQUE INDEX c_lower ON c (lower(email))",
    "SELECT count(*) FROM pg_indexes WHERE tablename = 'c'",
    "INSERT INTO c VALUES ('A@X.COM')",
    "SELECT pg_get_indexdef('users_lower_email'::regclass)",
    # NULLS NOT DISTINCT in both spellings
    "INSERT INTO n VALUES (NULL, 1)",
    "INSERT INTO n VALUES (NULL, 2)",
    "CREATE UNIQUE INDEX n_ab ON n (a, b) NULLS NOT DISTINCT",
    "CREATE UNIQUE INDEX n2_ab ON n2 (a, b) NULLS NOT DISTINCT",
    "ALTER TABLE n2 ADD CONSTRAINT n2_b UNIQUE NULLS NOT DISTINCT (b)",
    "SELECT indexname, indexdef FROM pg_indexes WHERE tablename IN ('n', 'n2') ORDER BY 1",
    "SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE conname = 'n_a_key'",
    "SELECT constraint_name, nulls_distinct FROM information_schema.table_constraints "
    "WHERE table_name = 'n' ORDER BY 1",
    # EXCLUDE: refused as a feature not built (PostgreSQL builds it; only the class is compared)
]

# Statements PostgreSQL takes and QorkivDB refuses as a feature it has not built (0A000), with
# the word the refusal names.
NOT_BUILT = [
    ("CREATE TABLE ex (a INT, EXCLUDE (a WITH =))", "EXCLUDE"),
    ("CREATE TABLE ex2 (a INT, CONSTRAINT no_same EXCLUDE USING btree (a WITH =))", "EXCLUDE"),
    ("ALTER TABLE m ADD CONSTRAINT m_ex EXCLUDE USING btree (a WITH =)", "EXCLUDE"),
    ("CREATE TABLE dn (a INT, UNIQUE NULLS NOT DISTINCT (a) DEFERRABLE)", "DEFERRABLE"),
]


def main():
    sessions = sessions_with(FIXTURE)
    if sessions is None:
        return 1
    kiv, _ = sessions
    failures = count_differences(*sessions, STATEMENTS + DEFERRABLE)
    for sql, word in NOT_BUILT:
        ours = kiv.simple(sql)
        if ours[0] != "error" or ours[1] != "0A000" or word not in ours[3]:
            failures += 1
            print(f"NOT REFUSED {sql}\n  qorkivdb:   {ours}")
    compared = len(STATEMENTS) + len(DEFERRABLE) + len(NOT_BUILT)
    print(f"{compared} answers compared, {failures} differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
