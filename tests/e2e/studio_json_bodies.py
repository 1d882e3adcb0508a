"""Every feature command of the console reads its body with the JSON reader.

Usage: studio_json_bodies.py STUDIO_PORT PASSWORD WORK_DIR
For each feature route, the body Python's json.dumps writes (a blank after every colon and
comma, here also new lines and tabs) answers as the compact one JavaScript writes: the spaced
request names its objects fx_s where the compact one has fx_c, and the replies are equal once
that (and the numbers that count on) is accounted for. Numbers are sent as JSON numbers; no route reports a field missing.
"""
import json
import re
import sys
import urllib.error
import urllib.request

STUDIO, PASSWORD, WORK = sys.argv[1], sys.argv[2], sys.argv[3]

ROUTES = [
    "pdb/create", "pdb/open", "pdb/close", "pdb/clone", "pdb/unplug", "pdb/plug", "pdb/drop",
    "replication/create", "replication/start", "replication/stop", "replication/replay",
    "replication/drop", "datapump/export-table", "datapump/export-schema",
    "datapump/export-database", "datapump/import", "resource-manager/plan",
    "resource-manager/group", "resource-manager/mapping", "resource-manager/kill",
    "broker/kill-session", "queues/create", "queues/create-queue", "queues/start",
    "queues/enqueue", "queues/dequeue", "queues/stop", "queues/drop", "scheduler/run-now",
    "scheduler/enable", "scheduler/disable", "inmemory/enable", "inmemory/repopulate",
    "inmemory/disable", "autorest/enable", "autorest/disable", "editions/create",
    "editions/set-default", "editions/drop", "plsql/compile", "plsql/drop",
    "spatial/create-index", "spatial/query", "graph/query", "graph/shortest-path",
    "cluster/add-node", "cluster/remove-node", "cluster/rebalance",
]


# What a route needs before each of its two requests: removing an in-memory mark needs one.
SETUP = {"inmemory/disable": "inmemory/enable"}


def body(tag):
    name = "fx_" + tag
    return {"name": name, "admin_user": name + "_adm", "password": "Pw1234567",
            "target": name + "_t", "source": name, "path": WORK + "/" + name + ".xml",
            "table": "books", "schema": name, "user": name, "group": name + "_g", "sid": 987654,
            "queue_table": name, "queue": name, "payload": 'say "hi" \\ done', "column": "title",
            "distance": 1.5, "from": 1, "to": 2,
            "query": "MATCH (a)-[e]->(b) ON GRAPH " + name + " RETURN a.name",
            "host": "node_" + tag, "port": 5432, "node_id": name}


def shape(reply):
    """A reply with the spaced request's names as the compact one's, and numbers masked (a job
    or ticket number counts on from one request to the next)."""
    status, text = reply
    text = text.replace("fx_s", "fx_c").replace("node_s", "node_c")
    return status, re.sub(r"[0-9]+", "#", text)


def post(route, text):
    request = urllib.request.Request(
        "http://127.0.0.1:%s/api/%s" % (STUDIO, route), data=text.encode(),
        headers={"X-Admin-Key": PASSWORD, "Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=60) as reply:
            return reply.status, reply.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode()


def main():
    for route in ROUTES:
        if route in SETUP:
            post(SETUP[route], json.dumps(body("c")))
        compact = post(route, json.dumps(body("c"), separators=(",", ":")))
        if route in SETUP:
            post(SETUP[route], json.dumps(body("s")))
        spaced = post(route, json.dumps(body("s"), indent=1).replace("\n", "\n\t"))
        if "validation failed" in compact[1] or "required" in compact[1]:
            sys.exit("FAIL: %s refused its fields: %r" % (route, compact))
        if shape(compact) != shape(spaced):
            sys.exit("FAIL: %s answers %r compact, %r spaced" % (route, compact, spaced))
    # The session number is read as a number: the engine looks it up rather than refusing ''.
    status, reply = post("broker/kill-session", '{"sid": 21}')
    if "invalid session id" in reply:
        sys.exit("FAIL: sid as a number: %d %s" % (status, reply))
    print("ok")


main()
