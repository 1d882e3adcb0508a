"""The two servers of a psql differential: QorkivDB (user u) and PostgreSQL 15 (user postgres),
their ports the script's first two arguments. Each statement runs through one psql call per
server, and a comparison prints every statement whose answers differ."""
import subprocess


def psql(port, user, sql, options, timeout=None):
    """One psql run; with `timeout` (seconds), a run still going then raises TimeoutExpired."""
    env = {"PGPASSWORD": "secret", "PATH": "/usr/bin:/bin"}
    return subprocess.run(
        ["psql", "-X", "-w", *options, "-v", "ON_ERROR_STOP=1", "-v", "VERBOSITY=verbose",
         f"host=127.0.0.1 port={port} user={user} dbname=kivdb sslmode=disable", "-c", sql],
        capture_output=True, text=True, env=env, timeout=timeout)


class Peers:
    """QorkivDB and PostgreSQL, asked the same statements with the same psql options."""

    def __init__(self, argv, options, timeout=None):
        self.servers = [(argv[1], "u"), (argv[2], "postgres")]
        self.options = options
        self.timeout = timeout

    def run(self, sql):
        """The psql runs of `sql`: QorkivDB's, then PostgreSQL's."""
        return [psql(port, user, sql, self.options, self.timeout) for port, user in self.servers]

    def setup(self, sql):
        for (port, _), out in zip(self.servers, self.run(sql)):
            if out.returncode != 0:
                raise RuntimeError(f"port {port}: setup\n{out.stderr}")

    def compare(self, statements, answer):
        """Runs each statement on both servers and prints those whose answers (`answer` of a
        psql run) differ; returns how many did."""
        failures = 0
        for sql in statements:
            ours, theirs = (answer(out) for out in self.run(sql))
            if ours != theirs:
                failures += 1
                print(f"DIFF: {sql}\n  qorkivdb:   {ours!r}\n  postgresql: {theirs!r}")
        return failures


def answer(out):
    """The rows as psql prints them, or the first line of the error with its SQLSTATE."""
    return out.stdout if out.returncode == 0 else "ERROR " + out.stderr.splitlines()[0]


def run_cases(argv, setup, cases, timeout=None):
    """Sets both servers up with `setup`, then compares each case's rows (unaligned, tuples only)
    or error, each run failing after `timeout` seconds when given; returns the script's exit
    status."""
    peers = Peers(argv, ["-A", "-t", "-F", "|"], timeout)
    peers.setup(setup)
    failures = peers.compare(cases, answer)
    print(f"{len(cases) - failures} of {len(cases)} cases alike")
    return 1 if failures else 0
