"""Prints a TCP port that is free now, for a test or benchmark server to listen on.

The port is drawn below the kernel's ephemeral range: a port the kernel picked could be handed
out again as the local end of some other process's outgoing connection before the server binds
it. Usage: free_port.py [--udp] [ADDRESS] (default 0.0.0.0); --udp asks for a free UDP port.
"""
import random
import socket
import sys

FIRST, LAST = 20000, 32000


def main():
    args = sys.argv[1:]
    kind = socket.SOCK_STREAM
    if args[:1] == ["--udp"]:
        kind = socket.SOCK_DGRAM
        args = args[1:]
    address = args[0] if args else "0.0.0.0"
    for _ in range(1000):
        port = random.randrange(FIRST, LAST)
        with socket.socket(socket.AF_INET, kind) as s:
            try:
                s.bind((address, port))
            except OSError:
                continue
        print(port)
        return
    sys.exit("no free port")


main()
