"""Statements with bound parameters through libpq itself (PQexecParams, loaded with ctypes), for
tests that need the extended protocol with values psycopg2 would interpolate or re-encode."""
import ctypes
import ctypes.util

PGRES_COMMAND_OK, PGRES_TUPLES_OK = 1, 2
PG_DIAG_SQLSTATE = ord("C")

_lib = ctypes.CDLL(ctypes.util.find_library("pq") or "libpq.so.5")
_lib.PQconnectdb.restype = ctypes.c_void_p
_lib.PQconnectdb.argtypes = [ctypes.c_char_p]
_lib.PQstatus.argtypes = [ctypes.c_void_p]
_lib.PQerrorMessage.restype = ctypes.c_char_p
_lib.PQerrorMessage.argtypes = [ctypes.c_void_p]
_lib.PQexecParams.restype = ctypes.c_void_p
_lib.PQexecParams.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_void_p,
                              ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]
_lib.PQresultStatus.argtypes = [ctypes.c_void_p]
_lib.PQresultErrorMessage.restype = ctypes.c_char_p
_lib.PQresultErrorMessage.argtypes = [ctypes.c_void_p]
_lib.PQresultErrorField.restype = ctypes.c_char_p
_lib.PQresultErrorField.argtypes = [ctypes.c_void_p, ctypes.c_int]
_lib.PQclear.argtypes = [ctypes.c_void_p]
_lib.PQfinish.argtypes = [ctypes.c_void_p]


class Session:
    def __init__(self, dsn):
        self.conn = _lib.PQconnectdb(dsn.encode())
        if _lib.PQstatus(self.conn) != 0:
            raise RuntimeError("libpq connect: " + _lib.PQerrorMessage(self.conn).decode())

    def execute(self, sql, values, binary=False, types=None):
        """Runs `sql` (bytes or str) with `values` (bytes) as text or binary parameters, typed by
        the OIDs in `types` (unspecified when None); (ok, sqlstate, message)."""
        n = len(values)
        raw = sql if isinstance(sql, bytes) else sql.encode()
        params = (ctypes.c_char_p * n)(*values)
        lengths = (ctypes.c_int * n)(*(len(v) for v in values))
        formats = (ctypes.c_int * n)(*([1 if binary else 0] * n))
        oids = (ctypes.c_uint * n)(*(types or [0] * n))
        res = _lib.PQexecParams(self.conn, raw, n, oids, params, lengths, formats, 0)
        ok = _lib.PQresultStatus(res) in (PGRES_COMMAND_OK, PGRES_TUPLES_OK)
        state = _lib.PQresultErrorField(res, PG_DIAG_SQLSTATE)
        message = _lib.PQresultErrorMessage(res).decode(errors="replace").strip()
        _lib.PQclear(res)
        return ok, (state or b"").decode(), message

    def close(self):
        _lib.PQfinish(self.conn)
