"""Runs column-definition statements on QorkivDB and PostgreSQL 15 through psql: each must be
accepted by both or refused by both with the same first error line (SQLSTATE and message), and
the table's columns and rows must read the same afterwards."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from psql_peers import Peers  # noqa: E402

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


def answer(out):
    """Accepted, or the first line of the error (with its SQLSTATE) as psql prints it."""
    return "accepted" if out.returncode == 0 else out.stderr.splitlines()[0]


def main():
    peers = Peers(sys.argv, ["-A", "-F", "|"])
    peers.setup(SETUP)
    failures = peers.compare(STATEMENTS, answer)
    # Header and rows of the altered table: refused statements added or changed nothing.
    failures += peers.compare(["SELECT * FROM ct"], lambda out: out.stdout)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
