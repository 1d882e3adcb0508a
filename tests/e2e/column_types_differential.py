"""Runs column-definition statements on QorkivDB and PostgreSQL 15 through psql: each must be
accepted by both or refused by both with the same first error line (SQLSTATE and message), and
the table's columns and rows must read the same afterwards."""
import subprocess
import sys

SETUP = """DROP TABLE IF EXISTS ct;
CREATE TABLE ct (a INTEGER, b TEXT);
INSERT INTO ct VALUES (1, 'x');"""

STATEMENTS = [
    "CREATE TABLE ok1 (a int4, b character varying(20), c double precision, d numeric(10, 2), "
    "e timestamp(3) with time zone, f int[], g integer ARRAY[3], h interval day to second, "
    "i \"int8\", j text COLLATE \"C\" NOT NULL DEFAULT 'x' || 'y', "
    "k bigint DEFAULT -1 CHECK (k <> 0) UNIQUE, l date DEFAULT DATE '2024-01-01', "
    "m smallint NULL CONSTRAINT pos CHECK (m > 0), n time without time zone, o bit varying(4))",
    "CREATE TABLE bad1 (a widget)",
    "CREATE TABLE bad2 (a \"Int4\")",
    "CREATE TABLE bad3 (a int garbage)",
    "CREATE TABLE bad4 (a int DEFAULT 1 2)",
    "CREATE TABLE bad5 (a int, b)",
    "CREATE TABLE bad6 (a int NOT)",
    "CREATE TABLE bad7 (a int PRIMARY)",
    "CREATE TABLE bad8 (a int REFERENCES)",
    "ALTER TABLE ct ADD COLUMN z foo",
    "ALTER TABLE ct ADD COLUMN z int NOT NULL DEFAULT 0 junk",
    "ALTER TABLE ct ADD z text bogus",
    "ALTER TABLE ct ADD COLUMN z",
    "ALTER TABLE ct ADD COLUMN z int NOT",
    "ALTER TABLE ct ADD COLUMN z int)",
    "ALTER TABLE ct ADD COLUMN z timestamp with time zone",
    "ALTER TABLE ct ADD COLUMN y numeric(12, 2) NOT NULL DEFAULT 5",
    "ALTER TABLE ct ALTER COLUMN a TYPE nosuch",
    "ALTER TABLE ct ALTER COLUMN a TYPE bigint junk",
    "ALTER TABLE ct ALTER COLUMN a TYPE",
    "ALTER TABLE ct ALTER COLUMN a TYPE bigint",
]


def psql(port, user, sql):
    env = {"PGPASSWORD": "secret", "PATH": "/usr/bin:/bin"}
    return subprocess.run(
        ["psql", "-X", "-w", "-A", "-F", "|", "-v", "ON_ERROR_STOP=1", "-v", "VERBOSITY=verbose",
         f"host=127.0.0.1 port={port} user={user} dbname=kivdb sslmode=disable", "-c", sql],
        capture_output=True, text=True, env=env)


def answer(out):
    """Accepted, or the first line of the error (with its SQLSTATE) as psql prints it."""
    return "accepted" if out.returncode == 0 else out.stderr.splitlines()[0]


def main():
    servers = [(sys.argv[1], "u"), (sys.argv[2], "postgres")]
    for port, user in servers:
        out = psql(port, user, SETUP)
        if out.returncode != 0:
            raise RuntimeError(f"port {port}: setup\n{out.stderr}")
    failures = 0
    for sql in STATEMENTS:
        ours, theirs = (answer(psql(port, user, sql)) for port, user in servers)
        if ours != theirs:
            failures += 1
            print(f"DIFF: {sql}\n  qorkivdb:   {ours}\n  postgresql: {theirs}")
    # Header and rows of the altered table: refused statements added or changed nothing.
    ours, theirs = (psql(port, user, "SELECT * FROM ct").stdout for port, user in servers)
    if ours != theirs:
        failures += 1
        print(f"DIFF: table ct\n  qorkivdb:   {ours!r}\n  postgresql: {theirs!r}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
