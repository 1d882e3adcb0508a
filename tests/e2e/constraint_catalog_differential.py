"""Declares keys, foreign keys with every action, MATCH and deferral, and expression indexes on
QorkivDB and PostgreSQL 15, then compares what the catalog queries of psql, Django, Rails,
SQLAlchemy and information-schema tools read back; then the statements both must refuse before
any row is read (repeated column names, literals a column cannot read), by SQLSTATE and message.

Usage: constraint_catalog_differential.py KIV_PORT PG_PORT
"""
import sys

from everyday_sql_differential import count_differences, sessions_with


FIXTURE = [
    "CREATE TABLE parent (id INT PRIMARY KEY, code TEXT UNIQUE, n INT CHECK (n > 0))",
    "CREATE TABLE child (id INT PRIMARY KEY, "
    "pid INT REFERENCES parent(id) ON UPDATE RESTRICT ON DELETE CASCADE, code TEXT NOT NULL, "
    "FOREIGN KEY (code) REFERENCES parent(code) ON DELETE SET NULL ON UPDATE CASCADE)",
    "CREATE TABLE pair (a INT, b INT, PRIMARY KEY (a, b))",
    "CREATE TABLE pair_ref (x INT DEFAULT 0, y INT DEFAULT 0, FOREIGN KEY (y, x) "
    "REFERENCES pair (b, a) MATCH FULL ON DELETE SET DEFAULT DEFERRABLE INITIALLY DEFERRED)",
    "CREATE INDEX parent_lower ON parent (lower(code))",
    "CREATE INDEX parent_mix ON parent (n, lower(code) DESC, (n + id))",
    "CREATE TABLE nums (id INT PRIMARY KEY, v INT, s SMALLINT)",
    "INSERT INTO parent VALUES (1, 'a', 1), (2, 'b', 2)",
    "INSERT INTO child VALUES (10, 1, 'a')",
    "INSERT INTO pair VALUES (0, 0), (1, 2)",
    "INSERT INTO pair_ref VALUES (1, 2)",
    "INSERT INTO nums VALUES (1, 5, 1)",
]

# The name PostgreSQL gives a NOT NULL row holds OIDs: compared without them.
NOT_NULL = "regexp_replace(constraint_name, '^[0-9]+_[0-9]+_', '')"

STATEMENTS = [
    # pg_constraint: every part of a foreign key as declared
    "SELECT conname, contype, confupdtype, confdeltype, confmatchtype, condeferrable, "
    "condeferred, pg_get_constraintdef(oid) FROM pg_constraint "
    "WHERE connamespace = 'public'::regnamespace AND contype <> 'c' ORDER BY conname",
    # the information schema's constraint views
    f"SELECT {NOT_NULL}, table_name, constraint_type, is_deferrable, initially_deferred, "
    "enforced, nulls_distinct FROM information_schema.table_constraints "
    "WHERE table_schema = 'public' ORDER BY table_name, 1",
    "SELECT constraint_catalog, constraint_schema, constraint_name, table_catalog, "
    "table_schema, table_name, column_name, ordinal_position, position_in_unique_constraint "
    "FROM information_schema.key_column_usage WHERE table_schema = 'public' "
    "ORDER BY constraint_name, ordinal_position",
    "SELECT * FROM information_schema.referential_constraints "
    "WHERE constraint_schema = 'public' ORDER BY constraint_name",
    "SELECT * FROM information_schema.constraint_column_usage WHERE table_schema = 'public' "
    "ORDER BY constraint_name, column_name",
    f"SELECT {NOT_NULL}, check_clause FROM information_schema.check_constraints "
    "WHERE constraint_schema = 'public' AND check_clause LIKE '%NOT NULL' ORDER BY 2, 1",
    # the foreign-key lookup of tools that read the information schema
    "SELECT tc.constraint_name, tc.table_name, kcu.column_name, "
    "ccu.table_name AS foreign_table_name, ccu.column_name AS foreign_column_name, "
    "rc.update_rule, rc.delete_rule "
    "FROM information_schema.table_constraints AS tc "
    "JOIN information_schema.key_column_usage AS kcu "
    "ON tc.constraint_name = kcu.constraint_name AND tc.table_schema = kcu.table_schema "
    "JOIN information_schema.constraint_column_usage AS ccu "
    "ON ccu.constraint_name = tc.constraint_name AND ccu.table_schema = tc.table_schema "
    "JOIN information_schema.referential_constraints AS rc "
    "ON rc.constraint_name = tc.constraint_name "
    "WHERE tc.constraint_type = 'FOREIGN KEY' AND tc.table_name = 'child' ORDER BY 1",
    # Django's get_relations
    "SELECT a1.attname, c2.relname, a2.attname FROM pg_constraint con "
    "LEFT JOIN pg_class c1 ON con.conrelid = c1.oid "
    "LEFT JOIN pg_class c2 ON con.confrelid = c2.oid "
    "LEFT JOIN pg_attribute a1 ON c1.oid = a1.attrelid AND a1.attnum = con.conkey[1] "
    "LEFT JOIN pg_attribute a2 ON c2.oid = a2.attrelid AND a2.attnum = con.confkey[1] "
    "WHERE c1.relname = 'child' AND con.contype = 'f' AND c1.relnamespace = c2.relnamespace "
    "AND pg_catalog.pg_table_is_visible(c1.oid) ORDER BY 1",
    # Rails' foreign_keys
    "SELECT t2.oid::regclass::text AS to_table, a1.attname AS column, a2.attname AS primary_key, "
    "c.conname AS name, c.confupdtype AS on_update, c.confdeltype AS on_delete, "
    "c.convalidated AS valid, c.condeferrable AS deferrable, c.condeferred AS deferred "
    "FROM pg_constraint c JOIN pg_class t1 ON c.conrelid = t1.oid "
    "JOIN pg_class t2 ON c.confrelid = t2.oid "
    "JOIN pg_attribute a1 ON a1.attnum = c.conkey[1] AND a1.attrelid = t1.oid "
    "JOIN pg_attribute a2 ON a2.attnum = c.confkey[1] AND a2.attrelid = t2.oid "
    "JOIN pg_namespace t3 ON c.connamespace = t3.oid "
    "WHERE c.contype = 'f' AND t1.relname = 'child' "
    "AND t3.nspname = ANY (current_schemas(false)) ORDER BY c.conname",
    # expression indexes: indkey, indexprs, and each key as psql and SQLAlchemy read it
    "SELECT c.relname, i.indkey::text, i.indexprs IS NOT NULL, "
    "pg_get_expr(i.indexprs, i.indrelid), pg_get_indexdef(i.indexrelid, 1, true), "
    "pg_get_indexdef(i.indexrelid, 2, true), pg_get_indexdef(i.indexrelid, 3, true), "
    "pg_get_indexdef(i.indexrelid, 4, true) FROM pg_index i "
    "JOIN pg_class c ON c.oid = i.indexrelid WHERE c.relname LIKE 'parent%' ORDER BY 1",
    "SELECT pg_get_indexdef(c.oid) FROM pg_class c WHERE c.relname = 'parent_mix'",
    # Django's index introspection
    "SELECT indexname, array_agg(attname ORDER BY arridx), indisunique, indisprimary, "
    "array_agg(ordering ORDER BY arridx), amname, exprdef FROM ("
    "SELECT c2.relname as indexname, idx.*, attr.attname, am.amname, "
    "CASE WHEN idx.indexprs IS NOT NULL THEN pg_get_indexdef(idx.indexrelid) END AS exprdef, "
    "CASE am.amname WHEN 'btree' THEN CASE (option & 1) WHEN 1 THEN 'DESC' ELSE 'ASC' END "
    "END as ordering FROM ("
    "SELECT * FROM pg_index i, unnest(i.indkey, i.indoption) WITH ORDINALITY "
    "koi(key, option, arridx)) idx "
    "LEFT JOIN pg_class c ON idx.indrelid = c.oid LEFT JOIN pg_class c2 ON idx.indexrelid = c2.oid "
    "LEFT JOIN pg_am am ON c2.relam = am.oid "
    "LEFT JOIN pg_attribute attr ON attr.attrelid = c.oid AND attr.attnum = idx.key "
    "WHERE c.relname = 'parent' AND pg_catalog.pg_table_is_visible(c.oid)) s2 "
    "GROUP BY indexname, indisunique, indisprimary, amname, exprdef ORDER BY 1",
    # the actions act as declared
    "UPDATE parent SET id = 3 WHERE id = 1",
    "INSERT INTO pair_ref VALUES (1, NULL)",
    "CREATE TABLE partial_ref (a INT, b INT, FOREIGN KEY (a, b) REFERENCES pair MATCH PARTIAL)",
    "DELETE FROM pair WHERE a = 1",
    "SELECT x, y FROM pair_ref ORDER BY x",
    "DELETE FROM parent WHERE id = 1",
    "SELECT id, pid, code FROM child ORDER BY id",
    # a column named twice
    "CREATE TABLE dup (x INT, x TEXT)",
    "CREATE TABLE dup (x INT, X TEXT)",
    "CREATE TABLE dup AS SELECT 1 AS x, 2 AS x",
    "CREATE VIEW dupv AS SELECT 1 AS x, 2 AS x",
    "ALTER TABLE nums ADD COLUMN v TEXT",
    "ALTER TABLE nums RENAME COLUMN s TO v",
    "SELECT count(*) FROM pg_class WHERE relname IN ('dup', 'dupv')",
    # a literal the column cannot read is refused whether or not a row is met
    "UPDATE nums SET v = '31.5' WHERE false",
    "UPDATE nums SET v = '31.5' WHERE id = 99",
    "UPDATE nums SET v = 'abc' WHERE id = 1",
    "UPDATE nums SET s = '99999' WHERE false",
    "INSERT INTO nums SELECT 2, '31.5', 1 WHERE false",
    "SELECT id FROM nums WHERE v = 'abc'",
    "SELECT id FROM nums WHERE false AND v = '1.5'",
    "SELECT id FROM nums WHERE v = '5'",
    "SELECT v FROM nums",
]


def main():
    sessions = sessions_with(FIXTURE)
    if sessions is None:
        return 1
    failures = count_differences(*sessions, STATEMENTS)
    print(f"{len(STATEMENTS)} answers compared, {failures} differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
