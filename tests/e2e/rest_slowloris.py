#!/usr/bin/env python3
"""Slow clients cannot hold the REST door: usage rest_slowloris.py PORT PASSWORD.

100 connections send a request line and then one byte every 2 seconds; meanwhile normal
requests are each answered within a second, and every slow connection is closed by the door
within its 10-second request deadline.
"""
import socket
import sys
import threading
import time
import urllib.request

port, password = int(sys.argv[1]), sys.argv[2]
stop = threading.Event()
closed = []


def check(cond, what):
    if not cond:
        print("FAIL: " + what, file=sys.stderr)
        sys.exit(1)


def slow_client():
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=30)
        s.sendall(b"POST /sql HTTP/1.1\r\n")
        start = time.time()
        while not stop.is_set():
            time.sleep(2)
            s.sendall(b"X")
    except OSError:
        closed.append(time.time() - start if "start" in locals() else 0)


threads = [threading.Thread(target=slow_client, daemon=True) for _ in range(100)]
for t in threads:
    t.start()
time.sleep(1)
for i in range(8):
    request = urllib.request.Request(f"http://127.0.0.1:{port}/sql", data=b"SELECT 1",
                                     headers={"X-Api-Key": password})
    start = time.time()
    with urllib.request.urlopen(request, timeout=5) as reply:
        body = reply.read()
    took = time.time() - start
    check(b'"rows":[[1]]' in body, f"reply {body!r}")
    check(took < 1, f"normal request {i} took {took:.2f} s")
    time.sleep(0.5)
deadline = time.time() + 20
while len(closed) < 100 and time.time() < deadline:
    time.sleep(0.5)
stop.set()
check(len(closed) == 100, f"{100 - len(closed)} slow connections still open after 20 s")
check(max(closed) < 15, f"a slow connection lasted {max(closed):.1f} s")
