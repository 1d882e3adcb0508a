#!/usr/bin/env python3
"""pymysql against the MySQL door: usage mysql_pymysql.py PORT PASSWORD.

Errors arrive as the exception class their MySQL code means, autocommit off makes rollback()
undo, and a query of two statements is refused for a client that did not ask for them.
"""
import sys

import pymysql


def check(cond, what):
    if not cond:
        print("FAIL: " + what, file=sys.stderr)
        sys.exit(1)


def connect(autocommit):
    return pymysql.connect(host="127.0.0.1", port=int(sys.argv[1]), user="app",
                           password=sys.argv[2], autocommit=autocommit)


def fails(cursor, sql, kind, code):
    try:
        cursor.execute(sql)
    except kind as e:
        check(e.args[0] == code, f"{sql}: code {e.args}")
        return
    except pymysql.MySQLError as e:
        check(False, f"{sql}: {type(e).__name__} {e.args}, expected {kind.__name__}")
    check(False, f"{sql}: no error")


def count(cursor, where):
    cursor.execute("SELECT count(*) FROM py WHERE " + where)
    return int(cursor.fetchone()[0])


def main():
    watcher = connect(True)
    w = watcher.cursor()
    w.execute("CREATE TABLE py (id INTEGER PRIMARY KEY, note TEXT NOT NULL)")
    w.execute("INSERT INTO py VALUES (3, 'canary')")

    conn = connect(False)
    check(not conn.get_autocommit(), "autocommit still on")
    c = conn.cursor()
    fails(c, "INSERT INTO py VALUES (3, 'again')", pymysql.err.IntegrityError, 1062)
    fails(c, "INSERT INTO py VALUES (4, NULL)", pymysql.err.IntegrityError, 1048)
    fails(c, "SELECT * FROM no_such_table", pymysql.err.ProgrammingError, 1146)
    fails(c, "SELEC 1", pymysql.err.ProgrammingError, 1064)
    # Two statements from a client that did not ask for them: nothing runs.
    fails(c, "SELECT 1; DELETE FROM py WHERE id = 3", pymysql.err.ProgrammingError, 1064)
    conn.rollback()
    check(count(w, "id = 3") == 1, "the smuggled DELETE ran")

    c.execute("INSERT INTO py VALUES (10, 'rolled back')")
    check(conn.get_autocommit() is False, "status lost autocommit off")
    conn.rollback()
    check(count(w, "id = 10") == 0, "rollback() kept the row")
    c.execute("INSERT INTO py VALUES (11, 'committed')")
    conn.commit()
    check(count(w, "id = 11") == 1, "commit() lost the row")
    # Autocommit back on commits what is open, and statements commit on their own again.
    c.execute("INSERT INTO py VALUES (12, 'kept by autocommit on')")
    conn.autocommit(True)
    c.execute("INSERT INTO py VALUES (13, 'autocommitted')")
    check(count(w, "id IN (12, 13)") == 2, "autocommit on")
    fails(c, "SET GLOBAL autocommit = 0", pymysql.err.OperationalError, 1105)
    conn.close()
    watcher.close()


if __name__ == "__main__":
    main()
