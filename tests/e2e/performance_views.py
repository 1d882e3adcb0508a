"""Drives several psycopg2 connections against the server and reads the V$ views."""
import sys
import time

import psycopg2

port, started, cpus = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])


def connect(name):
    conn = psycopg2.connect(host="127.0.0.1", port=port, user="admin", password="pw",
                            dbname="kivdb", application_name=name, sslmode="disable")
    conn.autocommit = True
    return conn


def rows(conn, sql, args=None):
    with conn.cursor() as cur:
        cur.execute(sql, args)
        return cur.fetchall()


def check(condition, message):
    if not condition:
        print("FAILED: " + message)
        sys.exit(1)


def sessions(conn, like):
    return rows(conn, "SELECT sid, username, program, machine, wait_event, sql_id, logon_time "
                      "FROM v$session WHERE program LIKE %s ORDER BY sid", (like,))


asker = connect("pv-asker")
others = [connect("pv-other-%d" % i) for i in range(3)]

# One row per open connection, the asking one included, with its login, program and address.
mine = sessions(asker, "pv-%")
check(len(mine) == 4, "four sessions expected: %r" % (mine,))
for sid, user, program, machine, wait, sql_id, logon in mine:
    check(user == "admin" and machine == "127.0.0.1", "session row %r" % (mine,))
    check(abs(int(logon) - started) < 60, "logon time %s" % logon)
asking = [row for row in mine if row[2] == "pv-asker"][0]
check(asking[4] == "ON CPU" and len(asking[5]) == 13, "the asker runs: %r" % (asking,))
idle = [row for row in mine if row[2] == "pv-other-0"][0]
check(idle[4] == "idle" and idle[5] == "", "an idle session: %r" % (idle,))
processes = rows(asker, "SELECT count(*) FROM v$process p JOIN v$session s ON s.sid = "
                        "CAST(p.sid AS TEXT) WHERE s.program LIKE 'pv-%'")
check(processes[0][0] == 4, "V$PROCESS follows V$SESSION: %r" % (processes,))

# A closed connection leaves once the server has read its Terminate; the close does not wait for
# that, so poll for a while before deciding it stayed.
others.pop().close()
deadline = time.time() + 10
while len(sessions(asker, "pv-%")) != 3 and time.time() < deadline:
    time.sleep(0.05)
check(len(sessions(asker, "pv-%")) == 3, "a closed session stays listed")

# The statement history: runs per text, redacted secrets.
before = dict(rows(asker, "SELECT statistic_name, value FROM v$sysstat"))
for _ in range(3):
    rows(others[0], "SELECT 4242 + 1")
with others[1].cursor() as cur:
    cur.execute("CREATE USER pv_user PASSWORD 'Sekr1t-pw-77'")
tx = connect("pv-tx")
tx.autocommit = False
with tx.cursor() as cur:
    cur.execute("CREATE TABLE pv_t (a INT)")
tx.commit()
with tx.cursor() as cur:
    cur.execute("INSERT INTO pv_t VALUES (1)")
tx.rollback()
tx.close()

sql = rows(asker, "SELECT executions, rows_processed, elapsed_time FROM v$sql "
                  "WHERE sql_text = 'SELECT 4242 + 1'")
check(len(sql) == 1 and sql[0][0] == 3 and sql[0][1] == 3, "V$SQL of SELECT 4242 + 1: %r" % sql)
area = rows(asker, "SELECT executions FROM v$sqlarea WHERE sql_text = 'SELECT 4242 + 1'")
check(area == [(3,)], "V$SQLAREA reads as V$SQL: %r" % area)
secret = rows(asker, "SELECT sql_text FROM v$sql WHERE sql_text LIKE 'CREATE USER pv_user%'")
check(secret == [("CREATE USER pv_user PASSWORD '***'",)], "redacted text: %r" % secret)
leaked = rows(asker, "SELECT count(*) FROM v$sql WHERE sql_text LIKE '%Sekr1t%'")
check(leaked == [(0,)], "the password is in V$SQL")
top = rows(asker, "SELECT sql_id, executions FROM v$top_sql WHERE sql_text = 'SELECT 4242 + 1'")
check(len(top) == 1 and top[0][1] == 3, "V$TOP_SQL: %r" % top)
# The samples of active session history name the session that ran the statement.
runner = int(sessions(asker, "pv-other-0")[0][0])
ash = rows(asker, "SELECT DISTINCT session_id FROM v$active_session_history "
                  "WHERE sql_text = 'SELECT 4242 + 1'")
check(ash == [(runner,)], "ASH SESSION_ID %r, runner %d" % (ash, runner))

# The counters count what ran: seven statements of the other sessions (three SELECTs, CREATE
# USER, BEGIN + CREATE TABLE + COMMIT, BEGIN + INSERT + ROLLBACK) and this session's reads.
after = dict(rows(asker, "SELECT statistic_name, value FROM v$sysstat"))
check(after["user commits"] - before["user commits"] == 1, "user commits: %r" % after)
check(after["user rollbacks"] - before["user rollbacks"] == 1, "user rollbacks: %r" % after)
check(after["execute count"] - before["execute count"] >= 10, "execute count: %r" % after)
check(after["parse count (total)"] == after["execute count"], "parse count: %r" % after)
check(after["redo size"] > before["redo size"], "redo size: %r" % after)
check(after["physical writes"] > before["physical writes"], "physical writes: %r" % after)
check(after["bytes received via SQL*Net from client"] >
      before["bytes received via SQL*Net from client"], "bytes received: %r" % after)
check(after["bytes sent via SQL*Net to client"] > before["bytes sent via SQL*Net to client"],
      "bytes sent: %r" % after)
check(after["sorts (disk)"] == 0, "a statistic without a counter: %r" % after)
mine_sid = [row for row in sessions(asker, "pv-asker")][0][0]
sesstat = rows(asker, "SELECT DISTINCT sid FROM v$sesstat")
check(sesstat == [(int(mine_sid),)], "V$SESSTAT's SID is the asker's: %r %r" % (sesstat, mine_sid))

# V$TRANSACTION through the server: an XA branch one connection drives is seen by another in
# each state until it commits; "LOCAL" shows only to the session whose transaction is open.
xa = connect("pv-xa")


def transactions(conn):
    return rows(conn, "SELECT xid, status FROM v$transaction ORDER BY xid")


for statement, state in (("XA START 'pv-x1'", "ACTIVE"), ("XA END 'pv-x1'", "IDLE"),
                         ("XA PREPARE 'pv-x1'", "PREPARED")):
    with xa.cursor() as cur:
        cur.execute(statement)
        check(cur.statusmessage == statement.rsplit(" ", 1)[0], "tag of %s: %r" %
              (statement, cur.statusmessage))
    check(transactions(asker) == [("pv-x1", state)], "after %s: %r" % (statement, transactions(asker)))
xa.autocommit = False
with xa.cursor() as cur:
    cur.execute("SELECT xid, status FROM v$transaction ORDER BY xid")
    own = cur.fetchall()
check(own == [("LOCAL", "ACTIVE"), ("pv-x1", "PREPARED")], "the open transaction's view: %r" % own)
check(transactions(asker) == [("pv-x1", "PREPARED")], "another session's open transaction shows")
xa.rollback()
xa.autocommit = True
with xa.cursor() as cur:
    cur.execute("XA COMMIT 'pv-x1'")
check(transactions(asker) == [], "a committed branch stays: %r" % (transactions(asker),))
xa.close()

# The machine and the start.
os = dict(rows(asker, "SELECT stat_name, value FROM v$osstat"))
check(os["NUM_CPUS"] == cpus, "NUM_CPUS %r, machine %d" % (os, cpus))
check(os["PHYSICAL_MEMORY_BYTES"] > 0 and os["BUSY_TIME"] > 0, "V$OSSTAT %r" % os)
startup = rows(asker, "SELECT startup_time FROM v$instance")[0][0]
check(abs(startup - started) < 60, "startup time %d, started %d" % (startup, started))

print("ok")
