"""Readers and the session views beside a statement that holds the engine for seconds.

Usage: readers_during_long_statements.py PORT STUDIO_PORT
One session runs a PL loop, then an UPDATE of every row of a large table, each just after a
commit (so no read view of the committed state is left from before). Meanwhile other sessions'
point reads, catalog reads, V$SESSION, pg_stat_activity, the console's session list and the
console's screens answer within a bound far below the statement's length: the reads with the
committed state (the UPDATE's rows as they were before it), the views with the running
statement's text, active, and every other session's state as pg_stat_activity gives it.
"""
import json
import sys
import time
import urllib.request

from pg_sessions import Background, check, connect, run

PORT, STUDIO = int(sys.argv[1]), int(sys.argv[2])
# Each read answers within this, where it used to wait for the statement to end.
BOUND = 2.0
# How long the long statements are made to run, calibrated on this build.
LONG = 4.0


def timed(what, read):
    start = time.monotonic()
    answer = read()
    took = time.monotonic() - start
    check(took < BOUND, "%s took %.2f s beside the long statement" % (what, took))
    return answer


def console_get(route):
    request = urllib.request.Request("http://127.0.0.1:%d%s" % (STUDIO, route),
                                     headers={"X-Admin-Key": "pw"})
    with urllib.request.urlopen(request, timeout=30) as reply:
        check(reply.status == 200, "%s answered %d" % (route, reply.status))
        return json.load(reply)


def console_sessions():
    return console_get("/api/sessions")["sessions"]


# The console's screens read what psql's reads read: none waits for the long statement.
SCREEN_ROUTES = ["/api/users", "/api/status", "/api/scheduler/jobs", "/api/qoreye/metrics",
                 "/api/system/info", "/api/performance", "/api/stats", "/api/tables",
                 "/api/forms"]


def check_screens_answer():
    for route in SCREEN_ROUTES:
        body = timed("GET " + route, lambda: console_get(route))
        check(not (isinstance(body, dict) and "error" in body), "%s: %r" % (route, body))
    tables = console_get("/api/tables")["tables"]
    check({"rt", "big"} <= {t["name"] for t in tables}, "tables listed: %r" % tables)


def check_states_agree(reader, expected):
    """Each session's state and statement on the console are pg_stat_activity's."""
    activity = run(reader, "SELECT pid, state, query FROM pg_stat_activity")
    shown = {int(s["sid"]): (s["status"], s["current_sql"]) for s in console_sessions()}
    compared = 0
    def reading_this(state, query):
        return state == "active" and "pg_stat_activity" in query

    for pid, state, query in activity:
        if reading_this(state, query):
            continue  # the reader itself, running this read
        check(shown.get(pid) == (state, query),
              "session %d: pg_stat_activity %r, console %r" % (pid, (state, query), shown.get(pid)))
        compared += 1
    states = {state for _, state, query in activity if not reading_this(state, query)}
    check(expected <= states, "states seen: %r" % activity)
    check(compared >= 2, "sessions compared: %d" % compared)


def pl_loop(iterations):
    return ("DO $$ DECLARE x bigint := 0; BEGIN FOR i IN 1..%d LOOP x := x + 1; END LOOP; END $$"
            % iterations)


def seconds_of(conn, sql):
    start = time.monotonic()
    run(conn, sql)
    return time.monotonic() - start


def wait_until_running(watcher, text):
    """Polls pg_stat_activity (itself a read that must not wait) until `text` runs."""
    for _ in range(200):
        rows = timed("pg_stat_activity", lambda: run(watcher, "SELECT state, query FROM "
                                                              "pg_stat_activity"))
        if ("active", text) in rows:
            return
        time.sleep(0.02)
    check(False, "never saw the long statement active")


def check_views_show(reader, text):
    """Every view of the sessions shows the running statement, active, without waiting."""
    shown_id = timed("V$SESSION", lambda: run(
        reader, "SELECT s.sql_id, s.wait_event FROM v$session s WHERE s.sql_id <> ''"))
    check(len(shown_id) == 2 and all(event == "ON CPU" for _, event in shown_id),
          "V$SESSION: %r" % shown_id)
    sessions = timed("GET /api/sessions", console_sessions)
    check(any(s["current_sql"] == text and s["status"] == "active" for s in sessions),
          "console sessions: %r" % sessions)
    check_states_agree(reader, {"active", "idle"})
    check_screens_answer()


def long_pl_block(long_session, reader, watcher):
    per_million = seconds_of(long_session, pl_loop(1_000_000))
    loop = pl_loop(int(LONG / max(per_million, 1e-3) * 1_000_000))
    run(long_session, "INSERT INTO rt VALUES (1000, 'just committed')")
    running = Background(long_session, loop)
    wait_until_running(watcher, loop)
    check(timed("point read", lambda: run(reader, "SELECT b FROM rt WHERE a = 5")) == [("v5",)],
          "point read")
    check(timed("point read of the last commit",
                lambda: run(reader, "SELECT b FROM rt WHERE a = 1000")) == [("just committed",)],
          "the last commit before the long statement")
    names = timed("catalog read", lambda: run(reader, "SELECT relname FROM pg_class"))
    check(("rt",) in names and ("big",) in names, "pg_class: %r" % names)
    check_views_show(reader, loop)
    check(running.still_waiting_after(0), "the PL block ended before the reads: calibrate LONG")
    running.finish(120)
    check(running.error is None, "PL block: %r" % running.error)


def long_update(long_session, reader, watcher):
    rows = 50_000
    run(long_session, "INSERT INTO big SELECT g, 0 FROM generate_series(1, %d) g" % rows)
    per_row = seconds_of(long_session, "UPDATE big SET n = n + 1") / rows
    more = min(int(LONG / max(per_row, 1e-7)), 2_000_000) - rows
    if more > 0:
        run(long_session, "INSERT INTO big SELECT g, 1 FROM generate_series(%d, %d) g"
            % (rows + 1, rows + more))
        rows += more
    update = "UPDATE big SET n = n + 1"
    running = Background(long_session, update)
    wait_until_running(watcher, update)
    check(timed("point read", lambda: run(reader, "SELECT b FROM rt WHERE a = 5")) == [("v5",)],
          "point read beside the UPDATE")
    # The table's own rows as they were before the UPDATE, none of its changes half-way.
    total = timed("sum of the table being updated", lambda: run(reader, "SELECT sum(n) FROM big"))
    check(total == [(rows,)], "sum beside the UPDATE: %r, %d rows" % (total, rows))
    check_views_show(reader, update)
    check(running.still_waiting_after(0), "the UPDATE ended before the reads: calibrate LONG")
    running.finish(120)
    check(running.error is None, "UPDATE: %r" % running.error)
    check(run(reader, "SELECT sum(n) FROM big") == [(2 * rows,)], "sum after the UPDATE")


def main():
    long_session, reader, watcher = connect(PORT), connect(PORT), connect(PORT)
    # A session idle inside its transaction, beside idle ones.
    in_transaction = connect(PORT)
    run(in_transaction, "BEGIN")
    run(in_transaction, "SELECT 1")
    check_states_agree(reader, {"idle", "idle in transaction"})
    run(in_transaction, "COMMIT")
    run(long_session, "CREATE TABLE rt (a integer PRIMARY KEY, b text)")
    run(long_session, "INSERT INTO rt SELECT g, 'v' || g FROM generate_series(1, 100) g")
    run(long_session, "CREATE TABLE big (id integer PRIMARY KEY, n integer)")
    long_pl_block(long_session, reader, watcher)
    long_update(long_session, reader, watcher)
    print("ok")


main()
