"""Prints a TCP port that is free now, for a test or benchmark server to listen on.

The port is drawn below the kernel's ephemeral range: a port the kernel picked could be handed
out again as the local end of some other process's outgoing connection before the server binds
it. A drawn port is also leased for a while (a file named after it in a shared directory), so
tests started side by side never draw the same port before its server binds it: only the
draws that find no lease, or a lease older than LEASE_SECONDS, may hand a port out. The test
runner's own draw takes leases in the same directory.
Usage: free_port.py [--udp] [ADDRESS] (default 0.0.0.0); --udp asks for a free UDP port.
FREE_PORTS=FIRST-LAST in the environment draws from that range instead, on a machine whose users
each keep to ports of their own.
"""
import os
import random
import socket
import sys
import tempfile
import time

DEFAULT_RANGE = "20000-31999"
LEASE_SECONDS = 900
LEASES = os.path.join(tempfile.gettempdir(), "qorkivdb-port-leases")


def take_lease(port):
    """True when this process now holds the port's lease."""
    os.makedirs(LEASES, mode=0o777, exist_ok=True)
    path = os.path.join(LEASES, str(port))
    try:
        if time.time() - os.stat(path).st_mtime > LEASE_SECONDS:
            os.unlink(path)
    except FileNotFoundError:
        pass
    try:
        os.close(os.open(path, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o666))
        return True
    except FileExistsError:
        return False


def port_range():
    """The first and last port to draw from, both included."""
    first, last = os.environ.get("FREE_PORTS", DEFAULT_RANGE).split("-")
    return int(first), int(last)


def main():
    args = sys.argv[1:]
    kind = socket.SOCK_STREAM
    if args[:1] == ["--udp"]:
        kind = socket.SOCK_DGRAM
        args = args[1:]
    address = args[0] if args else "0.0.0.0"
    first, last = port_range()
    for _ in range(1000):
        port = random.randint(first, last)
        with socket.socket(socket.AF_INET, kind) as s:
            try:
                s.bind((address, port))
            except OSError:
                continue
        if not take_lease(port):
            continue
        print(port)
        return
    sys.exit("no free port")


main()
