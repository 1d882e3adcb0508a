"""psycopg2 named cursors against the server.

Usage: sql_cursors.py PORT SERVER_PID [ROWS]
"""
import sys

import psycopg2

PORT = int(sys.argv[1])
SERVER_PID = int(sys.argv[2])
ROWS = int(sys.argv[3]) if len(sys.argv) > 3 else 1_000_000
PAGE = 10_000
# What reading the whole result through a cursor may add to the server's resident memory: the
# rows as the server would hold them whole take more than this.
MEMORY_ALLOWANCE = 200 * 1024 * 1024 * ROWS // 1_000_000


def connect():
    return psycopg2.connect(host="127.0.0.1", port=PORT, user="admin", password="pw",
                            dbname="kivdb", sslmode="disable")


def check(condition, what):
    if not condition:
        print("FAIL:", what, file=sys.stderr)
        sys.exit(1)


def resident_bytes():
    with open("/proc/%d/status" % SERVER_PID) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


conn = connect()
conn.autocommit = True
with conn.cursor() as cur:
    cur.execute("CREATE TABLE big (id INTEGER PRIMARY KEY, tag TEXT)")
    cur.execute("INSERT INTO big SELECT g, 'row ' || g FROM generate_series(1, %d) g" % ROWS)
conn.autocommit = False

# A million rows in pages: every row once, in order, the server's memory bounded throughout.
idle = resident_bytes()
peak = idle
cur = conn.cursor("walk")
cur.execute("SELECT id, tag FROM big")
seen = 0
while True:
    page = cur.fetchmany(PAGE)
    if not page:
        break
    check(page[0] == (seen + 1, "row %d" % (seen + 1)), "first row of page at %d: %r" % (seen, page[0]))
    seen += len(page)
    peak = max(peak, resident_bytes())
check(seen == ROWS, "rows read through the cursor: %d" % seen)
check(peak - idle < MEMORY_ALLOWANCE, "server memory grew by %d MB" % ((peak - idle) >> 20))
cur.close()
conn.commit()

# Scrolling, and the description of an empty fetch.
cur = conn.cursor("scroller", scrollable=True)
cur.execute("SELECT id FROM big WHERE id BETWEEN %s AND %s ORDER BY id", (10, 19))
check(cur.fetchone() == (10,), "first row")
cur.scroll(5, mode="absolute")
check(cur.fetchone() == (15,), "row after scroll")
check([r[0] for r in cur.fetchall()] == [16, 17, 18, 19], "rest after scroll")
check(cur.fetchall() == [] and cur.description[0].name == "id", "fetch past the end")
conn.commit()

# A cursor WITH HOLD outlives its transaction; one without is closed by COMMIT.
held = conn.cursor("held", withhold=True)
held.execute("SELECT id FROM big WHERE id <= 3 ORDER BY id")
with conn.cursor() as raw:
    raw.execute("DECLARE plain CURSOR FOR SELECT 1")
conn.commit()
check([r[0] for r in held.fetchall()] == [1, 2, 3], "WITH HOLD rows after COMMIT")
held.close()


def refused_fetch(sql, name, what):
    with conn.cursor() as raw:
        try:
            raw.execute(sql)
            check(False, what + " answered")
        except psycopg2.Error as e:
            check(e.pgcode == "34000" and 'cursor "%s" does not exist' % name in str(e),
                  "%s: %s %s" % (what, e.pgcode, e))
    conn.rollback()


refused_fetch("FETCH NEXT FROM plain", "plain", "FETCH of a cursor without HOLD after COMMIT")
with conn.cursor() as raw:
    raw.execute("DECLARE c CURSOR FOR SELECT 1")
    raw.execute("CLOSE c")
refused_fetch("FETCH NEXT FROM c", "c", "FETCH after CLOSE")
conn.close()
