# The console's limits with raw sockets and curl: a request line over 8,192 bytes is read and
# closed unanswered (a close, not a reset); at most 64 connections are open at once, one more is
# closed at once; a request must arrive whole within 10 s.
source "$(dirname "$0")/lib.sh"
command -v curl >/dev/null || { echo "curl not installed"; exit 77; }

start_studio limits s3cret-pw
python3 - "$STUDIO" <<'PY' || fail "console limits"
import socket, sys, time
port = int(sys.argv[1])

def connect():
    return socket.create_connection(("127.0.0.1", port), timeout=15)

def reply_of(s):
    data = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            return data
        data += chunk

# A request line of 8,193 bytes: no reply, and an orderly close.
s = connect()
s.sendall(b"GET /" + b"a" * 8180 + b" HTTP/1.1\r\nHost: x\r\n\r\n")
assert reply_of(s) == b"", "an over-long request line was answered"
# One byte under the limit is still read as a request (refused for want of a key).
s = connect()
s.sendall(b"GET /api/" + b"a" * (8192 - 20) + b" HTTP/1.1\r\nHost: localhost\r\n\r\n")
assert reply_of(s).startswith(b"HTTP/1.1 401"), "a request line within the limit"

# 64 open connections: the 65th is closed unanswered, and once they end the console serves.
held = [connect() for _ in range(64)]
time.sleep(0.5)
extra = connect()
extra.sendall(b"GET /api/health HTTP/1.1\r\n\r\n")
started = time.monotonic()
assert reply_of(extra) == b"", "a 65th connection was served"
assert time.monotonic() - started < 5, "the 65th connection was held"
for s in held:
    s.close()
for _ in range(100):
    s = connect()
    s.sendall(b"GET /api/health HTTP/1.1\r\nHost: localhost\r\n\r\n")
    if reply_of(s).startswith(b"HTTP/1.1 401"):
        break
    time.sleep(0.1)
else:
    raise AssertionError("the console did not serve again")

# A trickling client is cut off at 10 s without a reply.
s = connect()
s.sendall(b"GET /api/health HTTP/1.1\r\n")
started = time.monotonic()
closed = False
while time.monotonic() - started < 20:
    try:
        s.sendall(b"X")
    except OSError:
        closed = True
        break
    s.settimeout(0.9)
    try:
        if s.recv(100) == b"":
            closed = True
            break
    except socket.timeout:
        pass
    except OSError:
        closed = True
        break
elapsed = time.monotonic() - started
assert closed and 9 <= elapsed < 13, f"trickling client held {elapsed:.1f} s"
PY
echo ok
