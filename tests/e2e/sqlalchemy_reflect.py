"""SQLAlchemy reflects a database restored from a PostgreSQL 15 dump as it reflects the original:
MetaData.reflect() and the inspector's tables, columns, keys, indexes and comments, compared
between the two servers.

Usage: sqlalchemy_reflect.py KIV_PORT PG_PORT
"""
import sys

from sqlalchemy import MetaData, create_engine, inspect

URLS = {
    "qorkivdb": "postgresql+psycopg2://admin:pw@127.0.0.1:%s/kivdb?sslmode=disable" % sys.argv[1],
    "postgresql": "postgresql+psycopg2://postgres@127.0.0.1:%s/kivdb?sslmode=disable" % sys.argv[2],
}


def default_text(default):
    """A default as compared: the restored nextval('public.s'::regclass) keeps the schema the dump
    wrote, where PostgreSQL prints the sequence its search path finds without it."""
    return default.replace("'public.", "'") if default else default


def described(url):
    """What reflection tells of every table, as plain comparable values."""
    engine = create_engine(url)
    metadata = MetaData()
    metadata.reflect(engine)
    inspector = inspect(engine)
    out = {"reflected": sorted(metadata.tables)}
    for name in sorted(inspector.get_table_names()):
        table = metadata.tables[name]
        out[name] = {
            "columns": [(c.name, str(c.type), c.nullable, c.primary_key) for c in table.columns],
            "defaults": [(c["name"], default_text(c["default"]))
                         for c in inspector.get_columns(name)],
            "primary key": inspector.get_pk_constraint(name)["constrained_columns"],
            "foreign keys": sorted((fk["constrained_columns"], fk["referred_table"],
                                    fk["referred_columns"])
                                   for fk in inspector.get_foreign_keys(name)),
            "indexes": sorted((ix["name"], ix["column_names"], bool(ix["unique"]))
                              for ix in inspector.get_indexes(name)),
            "unique": sorted((u["name"], u["column_names"])
                             for u in inspector.get_unique_constraints(name)),
            "comment": inspector.get_table_comment(name)["text"],
        }
    out["views"] = sorted(inspector.get_view_names())
    engine.dispose()
    return out


def main():
    ours, theirs = described(URLS["qorkivdb"]), described(URLS["postgresql"])
    failures = 0
    for key in sorted(set(ours) | set(theirs)):
        if ours.get(key) != theirs.get(key):
            failures += 1
            print(f"DIFF {key}\n  qorkivdb:   {ours.get(key)}\n  postgresql: {theirs.get(key)}")
    print(f"{len(theirs)} reflections compared, {failures} differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
