"""timetz in PostgreSQL's binary format through libpq: binary parameters in, binary cells out,
printed as hex so that the test can compare the server's transcript with PostgreSQL's.
Usage: timetz_binary.py CONNINFO"""
import ctypes
import struct
import sys

from libpq_params import PGRES_TUPLES_OK, _lib

_lib.PQgetvalue.restype = ctypes.c_void_p
_lib.PQgetvalue.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
_lib.PQgetlength.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
_lib.PQftype.restype = ctypes.c_uint
_lib.PQftype.argtypes = [ctypes.c_void_p, ctypes.c_int]
_lib.PQexec.restype = ctypes.c_void_p
_lib.PQexec.argtypes = [ctypes.c_void_p, ctypes.c_char_p]

TIMETZ = 1266


def binary_cell(conn, sql, values):
    """The first cell of `sql` asked for in binary, its parameters sent as binary timetz."""
    n = len(values)
    params = (ctypes.c_char_p * n)(*values)
    lengths = (ctypes.c_int * n)(*(len(v) for v in values))
    formats = (ctypes.c_int * n)(*([1] * n))
    oids = (ctypes.c_uint * n)(*([TIMETZ] * n))
    res = _lib.PQexecParams(conn, sql.encode(), n, oids, params, lengths, formats, 1)
    if _lib.PQresultStatus(res) != PGRES_TUPLES_OK:
        message = _lib.PQresultErrorMessage(res).decode(errors="replace").strip()
        _lib.PQclear(res)
        return "error: " + message
    size = _lib.PQgetlength(res, 0, 0)
    cell = ctypes.string_at(_lib.PQgetvalue(res, 0, 0), size)
    oid = _lib.PQftype(res, 0)
    _lib.PQclear(res)
    return f"{oid} {cell.hex()}"


def timetz(micros, west):
    return struct.pack(">qi", micros, west)


conn = _lib.PQconnectdb(sys.argv[1].encode())
if _lib.PQstatus(conn) != 0:
    sys.exit("connect: " + _lib.PQerrorMessage(conn).decode())
_lib.PQclear(_lib.PQexec(conn, b"SET TIME ZONE 'UTC'"))
for sql, values in [
    ("SELECT '10:00:00.5-03:30'::timetz", []),
    ("SELECT '23:59:59.999999+14'::timetz", []),
    ("SELECT $1::text", [timetz(36_000_000_000, -7_200)]),
    ("SELECT $1 < $2", [timetz(36_000_000_000, -7_200), timetz(28_800_000_000, 0)]),
    ("SELECT $1", [timetz(45_000_500_000, 12_600)]),
]:
    print(sql, "->", binary_cell(conn, sql, values))
_lib.PQfinish(conn)
