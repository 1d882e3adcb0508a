"""Quoted names of schemas, procedures, functions, users and roles keep every character, as in
CREATE TABLE, and the statements that name them later find them: each statement's outcome (its
rows, or its SQLSTATE) on QorkivDB and PostgreSQL 15 alike; then, after a restart, the names
are read back the same.

Usage: quoted_object_names.py create OURS PG | reread OURS
"""
import sys

import psycopg2

STEP = sys.argv[1]
PORTS = [int(p) for p in sys.argv[2:]]
NAMES = ["my schema", 'a"b', "Mixed Case", "UPPER", "semi;colon", "it's", "dot.ted", "ünï 表"]


def quoted(name):
    return '"' + name.replace('"', '""') + '"'


def literal(name):
    return "'" + name.replace("'", "''") + "'"


def connect(port):
    if port == PORTS[0]:
        conn = psycopg2.connect(host="127.0.0.1", port=port, user="admin", password="pw",
                                dbname="kivdb", sslmode="disable", connect_timeout=10)
    else:
        conn = psycopg2.connect(host="127.0.0.1", port=port, user="postgres", dbname="kivdb",
                                connect_timeout=10)
    conn.autocommit = True
    return conn


def outcome(cur, sql):
    """The rows a statement answers (None for a command), or its SQLSTATE."""
    try:
        cur.execute(sql)
        return ("rows", cur.fetchall()) if cur.description else ("ok",)
    except psycopg2.Error as e:
        return ("error", e.pgcode)


def statements(i, name):
    """Each object under the name, and what later statements do with it."""
    q, lit = quoted(name), literal(name)
    return [
        # A schema: made, listed, holding a table, on the search path, dropped.
        f"CREATE SCHEMA {q}",
        f"SELECT nspname FROM pg_namespace WHERE nspname = {lit}",
        f"CREATE SCHEMA {q}",
        f"CREATE SCHEMA IF NOT EXISTS {q}",
        f"CREATE TABLE {q}.st{i} (a int)",
        f"INSERT INTO {q}.st{i} VALUES ({i})",
        f"SELECT a FROM {q}.st{i}",
        f"DROP SCHEMA {q}",
        f"SET search_path TO {q}, public",
        f"CREATE TABLE sp{i} (a int)",
        f"DROP TABLE {q}.st{i}",
        # The table made on the search path is the schema's: it still cannot be dropped.
        f"DROP SCHEMA {q}",
        "SET search_path TO public",
        f"DROP SCHEMA {q} CASCADE",
        f"SELECT count(*) FROM pg_namespace WHERE nspname = {lit}",
        # A procedure and a function: made, listed, called, dropped.
        f"CREATE PROCEDURE {q}(v int) LANGUAGE plpgsql AS $$ BEGIN "
        f"INSERT INTO calls VALUES (v); END $$",
        f"SELECT proname FROM pg_proc WHERE proname = {lit}",
        f"CALL {q}({i})",
        "SELECT v FROM calls ORDER BY v",
        f"DROP PROCEDURE {q}",
        f"CALL {q}({i})",
        f"CREATE FUNCTION {q}(v int) RETURNS int LANGUAGE sql AS $$ SELECT v + 1 $$",
        f"SELECT proname FROM pg_proc WHERE proname = {lit}",
        f"DROP FUNCTION {q}(int)",
        f"SELECT count(*) FROM pg_proc WHERE proname = {lit}",
        # A user and a role: made, listed, granted to, altered, dropped.
        f"CREATE USER {q} PASSWORD 'pw{i}'",
        f"SELECT rolname FROM pg_roles WHERE rolname = {lit}",
        f"CREATE USER {q}",
        f"GRANT SELECT ON calls TO {q}",
        f"ALTER USER {q} VALID UNTIL '2031-01-01'",
        f"CREATE ROLE {quoted(name + ' role')}",
        f"GRANT {quoted(name + ' role')} TO {q}",
        f"SELECT rolname FROM pg_roles WHERE rolname = {literal(name + ' role')}",
        f"REVOKE {quoted(name + ' role')} FROM {q}",
        f"DROP ROLE {quoted(name + ' role')}",
        f"REVOKE SELECT ON calls FROM {q}",
        f"DROP USER {q}",
        f"SELECT count(*) FROM pg_roles WHERE rolname = {lit}",
    ]


# What stays for the restart: one of each, checked by its name after the log is replayed.
def kept(i, name):
    q = quoted(name)
    return [
        f"CREATE SCHEMA {q}",
        f"CREATE TABLE {q}.kt{i} (a int)",
        f"CREATE PROCEDURE {q}() LANGUAGE plpgsql AS $$ BEGIN INSERT INTO calls VALUES ({i}); END $$",
        f"CREATE USER {q} PASSWORD 'pw{i}'",
    ]


def reread(i, name):
    lit = literal(name)
    return [
        (f"SELECT nspname FROM pg_namespace WHERE nspname = {lit}", [(name,)]),
        (f"SELECT schema_name FROM information_schema.schemata WHERE schema_name = {lit}",
         [(name,)]),
        (f"SELECT proname FROM pg_proc WHERE proname = {lit}", [(name,)]),
        (f"SELECT rolname FROM pg_roles WHERE rolname = {lit}", [(name,)]),
    ]


failures = []
if STEP == "create":
    curs = [connect(port).cursor() for port in PORTS]
    for cur in curs:
        cur.execute("CREATE TABLE calls (v int)")
    for i, name in enumerate(NAMES):
        for sql in statements(i, name) + kept(i, name):
            answers = [outcome(cur, sql) for cur in curs]
            if answers[0] != answers[1]:
                failures.append((sql, answers[0], "PostgreSQL", answers[1]))
else:
    cur = connect(PORTS[0]).cursor()
    for i, name in enumerate(NAMES):
        for sql, want in reread(i, name):
            got = outcome(cur, sql)
            if got != ("rows", want):
                failures.append((sql, got, "wanted", want))
        if outcome(cur, f"CALL {quoted(name)}()") != ("ok",):
            failures.append(("CALL after the restart", name))
        # The schema still holds its table.
        if outcome(cur, f"DROP SCHEMA {quoted(name)}") != ("error", "2BP01"):
            failures.append(("the schema lost its table", name))

for failure in failures:
    print("FAIL", *failure)
sys.exit(1 if failures else 0)
