#!/usr/bin/env python3
"""Raw RESP against the Redis door: usage redis_raw.py CASE PORT PASSWORD [SERVER_PID].

pipeline: AUTH, then 10,000 SETs written at once on one connection; prints the seconds until
the last reply, and exits as soon as it has arrived (the caller kills the server then).
preauth: requests too large for a client that has not logged in are refused at once, and the
6 MB array of empty strings costs the server under 0.1 s of CPU.
"""
import os
import socket
import sys
import time

KEYS = 10000


def check(cond, what):
    if not cond:
        print("FAIL: " + what, file=sys.stderr)
        sys.exit(1)


def command(*args):
    out = b"*%d\r\n" % len(args)
    for a in args:
        a = a if isinstance(a, bytes) else a.encode()
        out += b"$%d\r\n%s\r\n" % (len(a), a)
    return out


def read_until_closed(sock):
    data = b""
    while True:
        try:
            chunk = sock.recv(65536)
        except ConnectionResetError:
            return data
        if not chunk:
            return data
        data += chunk


def pipeline(port, password):
    sock = socket.create_connection(("127.0.0.1", port), timeout=60)
    sock.sendall(command("AUTH", password))
    check(sock.recv(100) == b"+OK\r\n", "AUTH")
    batch = b"".join(command("SET", "pk%05d" % i, "v%d" % i) for i in range(KEYS))
    expected = b"+OK\r\n" * KEYS
    start = time.perf_counter()
    sock.sendall(batch)
    data = b""
    while len(data) < len(expected):
        chunk = sock.recv(65536)
        check(chunk, "connection closed after %d bytes" % len(data))
        data += chunk
    elapsed = time.perf_counter() - start
    check(data == expected, "replies: %r" % data[:200])
    print("%.3f" % elapsed)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def refused(port, request):
    sock = socket.create_connection(("127.0.0.1", port), timeout=30)
    try:
        sock.sendall(request)
    except (BrokenPipeError, ConnectionResetError):
        pass
    return read_until_closed(sock)


def preauth(port, pid):
    cases = [
        (b"*1025\r\n", b"-ERR Protocol error: unauthenticated multibulk length\r\n"),
        (b"*2\r\n$4\r\nAUTH\r\n$1048577\r\n", b"-ERR Protocol error: unauthenticated bulk length\r\n"),
    ]
    for request, reply in cases:
        got = refused(port, request)
        check(got == reply, "%r: %r" % (request[:20], got))
    before = cpu_seconds(pid)
    big = b"*1048576\r\n" + b"$0\r\n\r\n" * 1048576
    got = refused(port, big)
    cost = cpu_seconds(pid) - before
    check(got.startswith(b"-ERR Protocol error"), "6 MB array: %r" % got[:100])
    check(cost < 0.1, "6 MB array cost %.2f s of CPU" % cost)
    # A logged-in client may send it: read in linear time, one unknown command.
    sock = socket.create_connection(("127.0.0.1", port), timeout=60)
    sock.sendall(command("AUTH", sys.argv[3]))
    check(sock.recv(100) == b"+OK\r\n", "AUTH")
    before = cpu_seconds(pid)
    sock.sendall(b"*1048576\r\n" + b"$1\r\nX\r\n" + b"$0\r\n\r\n" * 1048575)
    got = sock.recv(100)
    check(got == b"-ERR unknown command 'X'\r\n", "big array after AUTH: %r" % got)
    print("6 MB array after AUTH: %.2f s of CPU" % (cpu_seconds(pid) - before))


if __name__ == "__main__":
    case, port, password = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    if case == "pipeline":
        pipeline(port, password)
    else:
        preauth(port, int(sys.argv[4]))
