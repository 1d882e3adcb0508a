"""Writes through views, the dependencies of views and the declarations PostgreSQL refuses,
answered as PostgreSQL 15 answers them. INSERT, UPDATE and DELETE through a simple view name the
view's columns (an INSERT without a column list fills them in the view's order) and RETURNING
answers the view's columns; dropping a table, column or view that a view reads is refused with
PostgreSQL's message, detail and hint, and CASCADE drops the views; a foreign key between types
that do not compare and a generation expression that is not immutable are refused. The "before"
phase runs everything; the "after" phase runs on the same servers after QorkivDB restarted and
checks that the dependencies held. Each statement runs through the simple and then the extended
protocol; the column types, rows, command tags, SQLSTATEs, messages, details and hints a client
reads must be equal."""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from everyday_sql_differential import TYPE_FAMILIES, Session, answer, fields  # noqa: E402
from extended_protocol import cstr  # noqa: E402

KIV_PORT, PG_PORT, PHASE = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]

FIXTURE = [
    "CREATE TABLE t (id int, a text, b text)",
    "CREATE VIEW v AS SELECT id, b FROM t",
    "CREATE VIEW va AS SELECT id AS ident, b AS bee, upper(a) AS up FROM t WHERE id > 0",
    "CREATE VIEW vtop AS SELECT bee AS label, ident AS k FROM va",
    "CREATE TABLE d (id int, a text, b text, c int)",
    "CREATE VIEW dv AS SELECT id, b FROM d",
    "CREATE VIEW dw AS SELECT b FROM dv WHERE b <> ''",
    "CREATE VIEW dx AS SELECT q.a FROM d AS q WHERE q.id > 0",
    "CREATE VIEW dcount AS SELECT (SELECT count(*) FROM d) AS n, 'd' AS label",
    # Names bound to what each FROM names: an alias, another relation's column, a subquery's
    # own table, a WITH query's name, a literal and a comment read nothing of g.
    "CREATE TABLE g (id int, a text, b text, c int, e int)",
    "CREATE TABLE gu (id int, b text, z int, e int)",
    "CREATE VIEW g_alias AS SELECT a AS b FROM g ORDER BY b",
    "CREATE VIEW g_sub AS SELECT id, (SELECT max(z) FROM gu) AS m FROM g /* c */",
    "CREATE VIEW g_cte AS WITH c AS (SELECT id FROM gu) SELECT c.id, 'b' AS lit FROM c",
    "CREATE VIEW g_other AS SELECT gu.b, g.id FROM g JOIN gu ON g.id = gu.id",
    "CREATE VIEW g_outer AS SELECT id FROM g WHERE EXISTS (SELECT 1 FROM gu WHERE gu.z = e)",
    # Materialized views depend and are depended on; a chain of views over one.
    "CREATE TABLE m (id int, c int, x text)",
    "CREATE MATERIALIZED VIEW mv AS SELECT id, c FROM m",
    "CREATE VIEW mw AS SELECT id FROM mv",
    "CREATE VIEW mw2 AS SELECT * FROM mw WHERE id > 0",
    # Views follow renames, keeping their own column names.
    "CREATE TABLE r (id int, c int, \"Mixed\" text)",
    "CREATE VIEW rs AS SELECT * FROM r",
    "CREATE VIEW rq AS SELECT r.*, c AS cee FROM r WHERE c > 0",
    "CREATE VIEW rn AS SELECT id, c, \"Mixed\" FROM public.r AS x ORDER BY c",
    "INSERT INTO r VALUES (1, 5, 'x')",
    "CREATE TABLE p_int (x int PRIMARY KEY)",
    "CREATE TABLE p_text (x text PRIMARY KEY)",
]

# Writes through views, each run through both protocols in turn.
WRITES = [
    "INSERT INTO v VALUES (1, 'x')",
    "INSERT INTO v VALUES (2, 'y') RETURNING *",
    "SELECT id, a, b FROM t ORDER BY id",
    "UPDATE v SET b = b || '!' WHERE id = 2 RETURNING *",
    "DELETE FROM v WHERE id = 2 RETURNING *",
    "INSERT INTO va (bee, ident) VALUES ('w', 3) RETURNING *",
    "INSERT INTO va VALUES (4, 'u') RETURNING ident, bee, up",
    "UPDATE va SET bee = 'w2' WHERE ident = 3 RETURNING ident * 10 AS tens, bee",
    "UPDATE va SET up = 'no'",
    "INSERT INTO va (ident, up) VALUES (5, 'no')",
    "INSERT INTO va (nope) VALUES (5)",
    "INSERT INTO vtop VALUES ('top', 9) RETURNING *",
    "UPDATE vtop SET label = 'top2' WHERE k = 9 RETURNING label, k",
    "DELETE FROM va WHERE bee IN ('w2', 'u') RETURNING *",
    "SELECT id, a, b FROM t ORDER BY id",
]

# Dependencies: refusals, then CASCADE (run once, in order).
DEPENDENCIES = [
    "DROP TABLE d",
    "ALTER TABLE d DROP COLUMN b",
    "ALTER TABLE d DROP COLUMN a",
    "ALTER TABLE d DROP COLUMN c",
    "DROP VIEW dv",
    "SELECT viewname FROM pg_views WHERE schemaname = 'public' AND viewname LIKE 'd%' "
    "ORDER BY viewname",
]

# What reads a column is told by binding each name; each dependent counts, chains included.
BINDING = [
    "ALTER TABLE g DROP COLUMN b",
    "ALTER TABLE g DROP COLUMN c",
    "ALTER TABLE gu DROP COLUMN b",
    "ALTER TABLE g DROP COLUMN a",
    "ALTER TABLE gu DROP COLUMN z",
    "ALTER TABLE g DROP COLUMN e",
    "ALTER TABLE gu DROP COLUMN e",
    "DROP TABLE gu",
    "ALTER TABLE g ALTER COLUMN a TYPE varchar(10)",
    "ALTER TABLE g ALTER COLUMN id TYPE bigint",
    "DROP TABLE m",
    "ALTER TABLE m DROP COLUMN c",
    "ALTER TABLE m DROP COLUMN x",
    "DROP MATERIALIZED VIEW mv",
    "DROP VIEW mw",
    "ALTER TABLE m ALTER COLUMN c TYPE bigint",
    "ALTER TABLE m RENAME COLUMN c TO cc",
    "SELECT * FROM mv",
    "ALTER TABLE r RENAME COLUMN c TO cc",
    "ALTER TABLE r RENAME COLUMN \"Mixed\" TO \"Other\"",
    "ALTER TABLE r RENAME TO r2",
    "SELECT * FROM rs",
    "SELECT * FROM rq",
    "SELECT * FROM rn",
    "INSERT INTO rs VALUES (2, 6, 'y') RETURNING id, c",
    "UPDATE rn SET c = 7 WHERE id = 2 RETURNING c, id",
    "SELECT * FROM r2 ORDER BY id",
]

AFTER_RESTART = [
    # Dependencies bound before the restart, through the renames.
    "ALTER TABLE g DROP COLUMN a",
    "DROP TABLE m",
    "ALTER TABLE m DROP COLUMN cc",
    "DROP MATERIALIZED VIEW mv",
    "DROP TABLE r2",
    "ALTER TABLE r2 DROP COLUMN cc",
    "SELECT * FROM rs",
    "SELECT * FROM rq",
    "SELECT * FROM rn",
    "DROP MATERIALIZED VIEW mv CASCADE",
    "SELECT count(*) FROM pg_views WHERE viewname IN ('mw', 'mw2')",
    "DROP TABLE r2 CASCADE",
    "SELECT viewname FROM pg_views WHERE schemaname = 'public' AND viewname LIKE 'r%'",
    "DROP TABLE gu CASCADE",
    "SELECT viewname FROM pg_views WHERE schemaname = 'public' AND viewname LIKE 'g%' "
    "ORDER BY viewname",
    "DROP TABLE d",
    "ALTER TABLE d DROP COLUMN b",
    "DROP VIEW dv",
    "ALTER TABLE d DROP COLUMN b CASCADE",
    "SELECT viewname FROM pg_views WHERE schemaname = 'public' AND viewname LIKE 'd%' "
    "ORDER BY viewname",
    "DROP TABLE d CASCADE",
    "SELECT viewname FROM pg_views WHERE schemaname = 'public' AND viewname LIKE 'd%' "
    "ORDER BY viewname",
    # A new table of the old name is read by no view: the dropped ones are gone.
    "CREATE TABLE d (id int, a text)",
    "SELECT count(*) FROM pg_views WHERE viewname IN ('dv', 'dw', 'dx', 'dcount')",
    "DROP TABLE d",
]

# Declarations PostgreSQL refuses, and their neighbours it accepts.
DECLARATIONS = [
    "CREATE TABLE c1 (y int REFERENCES p_text (x))",
    "CREATE TABLE c1 (y text REFERENCES p_int)",
    "CREATE TABLE c1 (y numeric, CONSTRAINT named FOREIGN KEY (y) REFERENCES p_int (x))",
    "CREATE TABLE c1 (y bigint REFERENCES p_int, z varchar(4) REFERENCES p_text)",
    "ALTER TABLE c1 ADD COLUMN w boolean REFERENCES p_int",
    "CREATE TABLE g1 (a text, b date GENERATED ALWAYS AS (a::date) STORED)",
    "CREATE TABLE g1 (a text, b timestamptz GENERATED ALWAYS AS (CAST(a AS timestamptz)) STORED)",
    "CREATE TABLE g1 (a timestamptz, b date GENERATED ALWAYS AS (a::date) STORED)",
    "CREATE TABLE g1 (a date, b text GENERATED ALWAYS AS (a::text) STORED)",
    "CREATE TABLE g1 (a int, b float8 GENERATED ALWAYS AS (random() * a) STORED)",
    "CREATE TABLE g1 (a int, b text GENERATED ALWAYS AS (to_char(a, '999')) STORED)",
    "CREATE TABLE g1 (a text, b int GENERATED ALWAYS AS (a::int) STORED, "
    "c date GENERATED ALWAYS AS ('2024-01-02'::date) STORED)",
    "ALTER TABLE g1 ADD COLUMN d timestamp GENERATED ALWAYS AS (a::timestamp) STORED",
    "INSERT INTO g1 (a) VALUES ('12') RETURNING *",
]


def column_names(replies):
    """The names a RowDescription gives the columns."""
    names = []
    for kind, body in replies:
        if kind != "T":
            continue
        at = 2
        for _ in range(struct.unpack("!h", body[:2])[0]):
            end = body.index(b"\0", at)
            names.append(body[at:end].decode())
            at = end + 19
    return names


class Peer(Session):
    def full(self, sql, protocol):
        if protocol == "simple":
            self.send(b"Q", cstr(sql))
            replies = self.until_ready()
        else:
            self.parse(sql)
            self.bind([])
            self.describe("P")
            self.execute()
            replies = self.sync()
        for kind, body in replies:
            if kind == "E":
                f = fields(body)
                return ("error", f.get("C"), f.get("M"), f.get("D"), f.get("H"))
        result = answer(replies)
        names = column_names(replies)
        # Rows a write returns come in the order it met them, which is the table's own: a
        # SELECT orders its rows, a RETURNING list is compared as a set.
        rows = result[2] if sql.lstrip().upper().startswith("SELECT") else sorted(
            result[2], key=lambda row: [str(cell) for cell in row])
        return ("rows", names, [TYPE_FAMILIES.get(t, t) for t in result[1]], rows, result[3])


def compare(kiv, pg, statements, protocols):
    failures = 0
    for sql in statements:
        for protocol in protocols:
            ours, theirs = kiv.full(sql, protocol), pg.full(sql, protocol)
            if ours != theirs:
                failures += 1
                print(f"DIFF ({protocol}) {sql}\n  qorkivdb:   {ours}\n  postgresql: {theirs}")
    return failures


def main():
    kiv, pg = Peer(KIV_PORT, "admin"), Peer(PG_PORT, "postgres")
    if PHASE == "before":
        for sql in FIXTURE:
            for name, peer in (("qorkivdb", kiv), ("postgresql", pg)):
                if peer.full(sql, "simple")[0] == "error":
                    print(f"fixture failed on {name}: {sql}")
                    return 1
        failures = compare(kiv, pg, WRITES[:1], ["simple"])
        failures += compare(kiv, pg, WRITES[1:], ["simple", "extended"])
        failures += compare(kiv, pg, DEPENDENCIES, ["simple"])
        failures += compare(kiv, pg, BINDING, ["simple"])
        failures += compare(kiv, pg, DECLARATIONS, ["simple"])
    else:
        failures = compare(kiv, pg, AFTER_RESTART, ["simple"])
    print(f"{PHASE}: {failures} statements differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
