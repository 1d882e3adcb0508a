"""Prints a TCP port that is free now, for a test or benchmark server to listen on.

The port is drawn below the kernel's ephemeral range: a port the kernel picked could be handed
out again as the local end of some other process's outgoing connection before the server binds
it. Usage: free_port.py [ADDRESS] (default 0.0.0.0).
"""
import random
import socket
import sys

FIRST, LAST = 20000, 32000


def main():
    address = sys.argv[1] if len(sys.argv) > 1 else "0.0.0.0"
    for _ in range(1000):
        port = random.randrange(FIRST, LAST)
        with socket.socket() as s:
            try:
                s.bind((address, port))
            except OSError:
                continue
        print(port)
        return
    sys.exit("no free port")


main()
