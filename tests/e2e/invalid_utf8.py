"""Bytes that are not UTF-8 through every door: each attempt is refused with 22021 and
PostgreSQL's message, and only the valid rows are stored.

Usage: invalid_utf8.py PG_PORT MYSQL_PORT REDIS_PORT REST_PORT
"""
import io
import json
import socket
import sys
import urllib.error
import urllib.request

import psycopg2
import pymysql

import libpq_params

PG, MY, RD, REST = (int(p) for p in sys.argv[1:5])
DSN = f"host=127.0.0.1 port={PG} user=admin password=s3cret dbname=kivdb sslmode=disable"
FF = 'invalid byte sequence for encoding "UTF8": 0xff'
failures = []


def expect(door, ok, sqlstate, message, want_message=FF, want_state="22021"):
    if ok or want_message not in message or (want_state and sqlstate != want_state):
        failures.append((door, ok, sqlstate, message))


conn = psycopg2.connect(DSN)
conn.autocommit = True
cur = conn.cursor()
cur.execute("CREATE TABLE words (t TEXT)")
cur.execute("INSERT INTO words VALUES ('ok')")


def simple(door, sql, want=FF):
    try:
        cur.execute(sql)
        expect(door, True, "", "")
    except psycopg2.Error as e:
        expect(door, False, e.pgcode, str(e), want)


# The simple protocol: the whole query text is refused, so no statement of it runs.
simple("simple", b"INSERT INTO words VALUES ('a\xffb')")
simple("simple script", b"INSERT INTO words VALUES ('x'); INSERT INTO words VALUES ('a\xffb')")
simple("simple, a character cut short", b"INSERT INTO words VALUES ('a\xe2\x28\xa1')",
       'invalid byte sequence for encoding "UTF8": 0xe2 0x28 0xa1')
simple("simple, a lone continuation byte", b"INSERT INTO words VALUES ('\x80')",
       'invalid byte sequence for encoding "UTF8": 0x80')

# COPY FROM STDIN, text and CSV: the bad line is refused and no row of the load is stored.
for form in ("", " WITH (FORMAT csv)"):
    try:
        cur.copy_expert("COPY words FROM STDIN" + form, io.BytesIO(b"fine2\nbad\xff\n"))
        expect("copy" + form, True, "", "")
    except psycopg2.Error as e:
        expect("copy" + form, False, e.pgcode, str(e))

# The extended protocol through libpq: a text parameter, a binary text parameter and a
# statement text.
session = libpq_params.Session(DSN)
expect("text parameter", *session.execute("INSERT INTO words VALUES ($1)", [b"a\xffb"]))
expect("binary parameter",
       *session.execute("INSERT INTO words VALUES ($1)", [b"a\xffb"], binary=True, types=[25]))
expect("parsed text", *session.execute(b"INSERT INTO words VALUES ('a\xffb' || $1)", [b"x"]))
ok, state, message = session.execute("INSERT INTO words VALUES ($1)", [b"fine"])
if not ok:
    failures.append(("valid parameter", state, message))
session.close()

# MySQL: the query is refused whole (ER_INVALID_CHARACTER_STRING).
my = pymysql.connect(host="127.0.0.1", port=MY, user="app", password="s3cret", autocommit=True)
try:
    my.query(b"INSERT INTO words VALUES ('a\xffb')")
    expect("mysql", True, "", "")
except pymysql.MySQLError as e:
    code, text = e.args
    expect("mysql", False, str(code), text, want_state="1300")
my.close()

# Redis: a value that is not UTF-8 is refused and nothing is set.
with socket.create_connection(("127.0.0.1", RD), timeout=10) as rd:
    def command(*args):
        out = b"*%d\r\n" % len(args)
        for a in args:
            out += b"$%d\r\n%s\r\n" % (len(a), a)
        rd.sendall(out)
        return rd.recv(4096)
    if not command(b"AUTH", b"s3cret").startswith(b"+OK"):
        failures.append(("redis", "auth"))
    reply = command(b"SET", b"k", b"a\xffb")
    stored = command(b"GET", b"k")
    if not reply.startswith(b"-ERR") or stored != b"$-1\r\n":
        failures.append(("redis", reply, stored))

# REST: the body is refused as the statement it would have been.
request = urllib.request.Request(f"http://127.0.0.1:{REST}/sql",
                                 data=b"INSERT INTO words VALUES ('a\xffb')",
                                 headers={"X-Api-Key": "s3cret"})
try:
    urllib.request.urlopen(request, timeout=10)
    failures.append(("rest", "accepted"))
except urllib.error.HTTPError as e:
    body = json.loads(e.read())
    expect("rest", body["ok"], "", body["message"], want_state="")
    if e.code != 422:
        failures.append(("rest status", e.code))

cur.execute("SELECT t FROM words ORDER BY t")
rows = [r[0] for r in cur.fetchall()]
if rows != ["fine", "ok"]:
    failures.append(("rows", rows))
if failures:
    sys.exit("\n".join(repr(f) for f in failures))
