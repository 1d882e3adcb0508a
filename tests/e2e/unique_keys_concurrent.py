"""Two sessions writing the same key of every kind at once leave one row.

Session A inserts a row in an open transaction; session B inserts a row with the same key in
autocommit; then A commits. On the standard and zepharine engines B waits for A and is refused
with 23505; on T1000 B goes through and A's COMMIT answers 40001. Either way one row is left.

Usage: unique_keys_concurrent.py PORT ENGINE
"""
import sys

import psycopg2

from pg_sessions import Background, check, connect, run

PORT, ENGINE = int(sys.argv[1]), sys.argv[2]

# kind: (table definition, A's row, B's row colliding with it)
KEYS = {
    "primary key": ("(k INT PRIMARY KEY, v TEXT)", "(1, 'a')", "(1, 'b')"),
    "unique column": ("(k INT UNIQUE, v TEXT)", "(1, 'a')", "(1, 'b')"),
    "unique columns": ("(k INT, v TEXT, UNIQUE (k, v))", "(1, 'a')", "(1, 'a')"),
    "unique index": ("(k INT, v TEXT); CREATE UNIQUE INDEX {t}_k ON {t} (k)", "(1, 'a')",
                     "(1, 'b')"),
    "partial key": ("(k INT, v TEXT); CREATE UNIQUE INDEX {t}_k ON {t} (k) WHERE v IS NULL",
                    "(1, NULL)", "(1, NULL)"),
    "expression key": ("(k INT, v TEXT); CREATE UNIQUE INDEX {t}_v ON {t} (lower(v))",
                       "(1, 'A')", "(2, 'a')"),
    "mixed key": ("(k INT, v TEXT); CREATE UNIQUE INDEX {t}_kv ON {t} (k, upper(v))",
                  "(1, 'a')", "(1, 'A')"),
    "partial expression key": (
        "(k INT, v TEXT); CREATE UNIQUE INDEX {t}_v ON {t} (lower(v)) WHERE k > 0",
        "(1, 'A')", "(2, 'a')"),
}


def code(error):
    return error.pgcode if error is not None else None


def race(number, kind, definition, first, second):
    table = f"t{number}"
    a, b = connect(PORT), connect(PORT)
    run(a, f"CREATE TABLE {table} " + definition.format(t=table))
    run(a, "BEGIN")
    run(a, f"INSERT INTO {table} VALUES {first}")
    other = Background(b, f"INSERT INTO {table} VALUES {second}")
    waited = other.still_waiting_after(0.5)
    commit_error = None
    try:
        run(a, "COMMIT")
    except psycopg2.Error as error:
        commit_error = error
    other.finish(30)
    outcome = (code(commit_error), code(other.error))
    if ENGINE == "t1000":
        check(outcome == ("40001", None), f"{ENGINE} {kind}: A and B answered {outcome}")
    else:
        check(waited, f"{ENGINE} {kind}: B did not wait for A")
        check(outcome == (None, "23505"), f"{ENGINE} {kind}: A and B answered {outcome}")
    rows = run(a, f"SELECT count(*) FROM {table}")[0][0]
    check(rows == 1, f"{ENGINE} {kind}: {rows} rows")
    a.close()
    b.close()


def main():
    for number, (kind, (definition, first, second)) in enumerate(KEYS.items()):
        race(number, kind, definition, first, second)
    print(f"{ENGINE}: {len(KEYS)} kinds of key kept")


if __name__ == "__main__":
    main()
