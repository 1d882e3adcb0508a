"""Runs the statements that read server settings and catalog relations, the statements
PostgreSQL refuses and the catalog queries frameworks send, on QorkivDB and PostgreSQL 15, once
through the simple and once through the extended protocol, and compares what a client reads:
column types, rows, command tags, SQLSTATEs. Then both servers meet the same protocol
violations and must answer them alike.

Usage: pg_catalog_differential.py KIV_PORT PG_PORT
"""
import struct
import sys

import everyday_sql_differential
from everyday_sql_differential import Session, comparable, fields
from extended_protocol import cstr

# ARRAY(SELECT name ...) announces text[] where PostgreSQL announces name[]: a client reads both
# as a list of texts.
everyday_sql_differential.TYPE_FAMILIES[1003] = "text"

KIV_PORT, PG_PORT = int(sys.argv[1]), int(sys.argv[2])

FIXTURE = [
    "CREATE TABLE t (a INT, b INT, c TEXT)",
    "INSERT INTO t VALUES (1, 10, 'x'), (2, 20, 'y'), (2, 30, 'z')",
    "CREATE TABLE pk (id INT PRIMARY KEY, name TEXT NOT NULL, score NUMERIC(5,1))",
    "INSERT INTO pk VALUES (1, 'one', 1.5), (2, 'two', NULL)",
    "CREATE TABLE tree (id INT PRIMARY KEY, parent INT REFERENCES tree(id))",
    "CREATE TABLE pair (x INT, y INT, label VARCHAR(10), PRIMARY KEY (x, y), UNIQUE (label))",
    "CREATE INDEX pair_y ON pair (y DESC, x)",
    "SET TIME ZONE 'Europe/Oslo'",
]

STATEMENTS = [
    # settings: SHOW and current_setting answer alike; the version number is a number
    "SELECT current_setting('server_version_num')::int >= 140000",
    "SELECT current_setting('server_version_num')::int / 10000 = "
    "split_part(current_setting('server_version'), '.', 1)::int",
    "SELECT current_setting('TimeZone'), current_setting('DateStyle'), "
    "current_setting('IntervalStyle')",
    "SELECT current_setting('standard_conforming_strings'), current_setting('client_encoding'), "
    "current_setting('integer_datetimes'), current_setting('max_identifier_length')",
    "SELECT current_setting('nosuch')",
    "SELECT current_setting('nosuch', true) IS NULL",
    "SHOW DateStyle",
    "SHOW TIME ZONE",
    "SHOW server_encoding",
    "SHOW TRANSACTION ISOLATION LEVEL",
    "SHOW max_identifier_length",
    "SHOW nosuch",
    # catalog relations count, filter and join like tables; names no catalog has are refused
    "SELECT count(*) >= 1 FROM pg_stat_activity",
    "SELECT count(*) FROM pg_settings WHERE name IN ('work_mem', 'DateStyle', 'TimeZone')",
    "SELECT name, setting, unit, vartype FROM pg_catalog.pg_settings "
    "WHERE name IN ('work_mem', 'search_path', 'block_size') ORDER BY name",
    "SELECT s.name FROM pg_settings s JOIN pg_settings t ON t.name = s.name "
    "WHERE s.name LIKE 'server_ver%' ORDER BY 1",
    "SELECT * FROM information_schema.no_such_view",
    "SELECT count(*) FROM pg_catalog.pg_nothing",
    "SELECT * FROM pg_nothing",
    "SELECT table_name, privilege_type, is_grantable FROM information_schema.table_privileges "
    "WHERE table_name = 't' ORDER BY privilege_type",
    "SELECT table_name, table_type, is_insertable_into FROM information_schema.tables "
    "WHERE table_schema = 'public' ORDER BY 1",
    # statements PostgreSQL refuses
    "SELECT a, count(*) FROM t",
    "SELECT a FROM t GROUP BY b",
    "SELECT a, sum(b) FROM t GROUP BY a HAVING c > 'x'",
    "SELECT a, count(*) FROM t GROUP BY a ORDER BY b",
    "SELECT id, name, count(*) FROM pk GROUP BY id ORDER BY id",
    "SELECT a + 1, count(*) FROM t GROUP BY a ORDER BY 1",
    "SELECT a FROM t WHERE a > 0 AND c::text",
    "SELECT a FROM t WHERE a > 0 OR b",
    "CREATE TABLE nosuch.made AS SELECT 1",
    "INSERT INTO tree VALUES (1, 1)",
    "INSERT INTO tree VALUES (2, 1), (3, 2)",
    "INSERT INTO tree VALUES (4, 9)",
    "SELECT id, parent FROM tree ORDER BY id",
    # types of results frameworks read
    "SELECT starts_with('abc', 'ab'), starts_with(c, 'y') FROM t ORDER BY a, b",
    "SELECT a FROM t WHERE starts_with(c, 'z') AND a > 1",
    # the constraint query Django's migrate and inspectdb send
    "SELECT c.conname, array(SELECT attname FROM unnest(c.conkey) WITH ORDINALITY "
    "cols(colid, arridx) JOIN pg_attribute AS ca ON cols.colid = ca.attnum "
    "WHERE ca.attrelid = c.conrelid ORDER BY cols.arridx), c.contype, "
    "(SELECT fkc.relname || '.' || fka.attname FROM pg_attribute AS fka "
    "JOIN pg_class AS fkc ON fka.attrelid = fkc.oid "
    "WHERE fka.attrelid = c.confrelid AND fka.attnum = c.confkey[1]), cl.reloptions "
    "FROM pg_constraint AS c JOIN pg_class AS cl ON c.conrelid = cl.oid "
    "WHERE cl.relname = 'pair' AND pg_catalog.pg_table_is_visible(cl.oid) ORDER BY 1",
    "SELECT indexname, array_agg(attname ORDER BY arridx), indisunique, indisprimary, "
    "array_agg(ordering ORDER BY arridx), amname, exprdef, s2.attoptions FROM ("
    "SELECT c2.relname as indexname, idx.*, attr.attname, am.amname, "
    "CASE WHEN idx.indexprs IS NOT NULL THEN pg_get_indexdef(idx.indexrelid) END AS exprdef, "
    "CASE am.amname WHEN 'btree' THEN CASE (option & 1) WHEN 1 THEN 'DESC' ELSE 'ASC' END "
    "END as ordering, c2.reloptions as attoptions FROM ("
    "SELECT * FROM pg_index i, unnest(i.indkey, i.indoption) WITH ORDINALITY "
    "koi(key, option, arridx)) idx "
    "LEFT JOIN pg_class c ON idx.indrelid = c.oid LEFT JOIN pg_class c2 ON idx.indexrelid = c2.oid "
    "LEFT JOIN pg_am am ON c2.relam = am.oid "
    "LEFT JOIN pg_attribute attr ON attr.attrelid = c.oid AND attr.attnum = idx.key "
    "WHERE c.relname = 'pair' AND pg_catalog.pg_table_is_visible(c.oid)) s2 "
    "GROUP BY indexname, indisunique, indisprimary, amname, exprdef, attoptions ORDER BY 1",
]

# Messages a client gets for breaking the protocol, each on a new connection: the type byte
# and body of the offending message.
VIOLATIONS = [(b"z", b""), (b"\0", b"x"), (b"\xff", b""), (b"F", b"\0\0\0\x01\0\0\0\0\0\0\0\0"),
              (b"F", b"x"), (b"Q", b"SELECT 1"), (b"Q", b"SELECT 1\0SELECT 2\0")]


def violation_answer(port, user, kind, body):
    """The severities and SQLSTATEs of the errors the message and a Query after it get, and
    whether the server closed the connection before answering that Query."""
    session = Session(port, user)
    session.sock.sendall(kind + struct.pack("!i", len(body) + 4) + body)
    session.sock.sendall(b"Q" + struct.pack("!i", 13) + cstr("SELECT 1"))
    replies = []
    try:
        while not replies.count(("C", b"SELECT 1\0")):
            replies.append(session.read_message())
    except (RuntimeError, OSError):
        pass
    errors = [fields(body) for kind, body in replies if kind == "E"]
    closed = ("C", b"SELECT 1\0") not in replies
    return [(e.get("S"), e.get("C"), e.get("M")) for e in errors], closed


def main():
    kiv, pg = Session(KIV_PORT, "admin"), Session(PG_PORT, "postgres")
    for sql in FIXTURE:
        for name, session in (("qorkivdb", kiv), ("postgresql", pg)):
            if session.simple(sql)[0] == "error":
                print(f"fixture failed on {name}: {sql}")
                return 1
    failures = 0
    for protocol in ("simple", "extended"):
        for sql in STATEMENTS:
            ours, theirs = getattr(kiv, protocol)(sql), getattr(pg, protocol)(sql)
            types = theirs[1] if theirs[0] == "rows" else []
            if comparable(ours, types, sql, theirs) != comparable(theirs, types, sql, theirs):
                failures += 1
                print(f"DIFF ({protocol}) {sql}\n  qorkivdb:   {ours}\n  postgresql: {theirs}")
    for kind, body in VIOLATIONS:
        ours = violation_answer(KIV_PORT, "admin", kind, body)
        theirs = violation_answer(PG_PORT, "postgres", kind, body)
        if ours != theirs:
            failures += 1
            print(f"DIFF (violation {kind!r}) qorkivdb: {ours} postgresql: {theirs}")
    compared = 2 * len(STATEMENTS) + len(VIOLATIONS)
    print(f"{compared} answers compared, {failures} differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
