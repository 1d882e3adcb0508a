"""Idle sockets that never log in cannot lock users out.

Usage: idle_sockets.py PORT PSQL_COMMAND...
Opens 100 sockets that send nothing and checks that psql still logs in, that the sockets
beyond the start-up slots (a quarter of max_connections) were pushed out at once, and that the
others are closed after their 10 seconds. Then 40 clients that connect at the same moment (more
than the slots) all log in: a client that speaks is never pushed out.
"""
import select
import socket
import subprocess
import sys
import time

PORT = int(sys.argv[1])
PSQL = sys.argv[2:]

opened = time.monotonic()
idle = [socket.create_connection(("127.0.0.1", PORT)) for _ in range(100)]
time.sleep(0.5)

login = subprocess.run(PSQL, capture_output=True, text=True, timeout=20)
if login.returncode != 0 or login.stdout.strip() != "1":
    sys.exit("FAIL: psql was locked out: %s %s" % (login.stdout, login.stderr))

pushed_out = held = 0
pending = list(idle)
# Only a bound on the wait: a loaded machine may close the held sockets late.
deadline = opened + 60
while pending and time.monotonic() < deadline:
    ready, _, _ = select.select(pending, [], [], 0.2)
    for sock in ready:
        if sock.recv(4096) != b"":
            sys.exit("FAIL: bytes sent to a socket that never sent its start-up packet")
        if time.monotonic() - opened < 9:
            pushed_out += 1
        else:
            held += 1
        pending.remove(sock)
        sock.close()

if pending:
    sys.exit("FAIL: %d idle sockets still open after %d seconds" % (len(pending), deadline - opened))
if held == 0 or held > 25:
    sys.exit("FAIL: %d idle sockets held until the deadline (at most 25 slots)" % held)

burst = [subprocess.Popen(PSQL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
         for _ in range(40)]
refused = [err for out, err in (client.communicate(timeout=60) for client in burst)
           if out.strip() != "1"]
if refused:
    sys.exit("FAIL: %d of 40 clients connecting at once were refused: %s" % (len(refused), refused[0]))
print("ok: %d held until the start-up deadline, %d pushed out, 40 at once logged in"
      % (held, pushed_out))
