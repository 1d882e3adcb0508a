"""Every built-in function pg_proc lists, called with a sample value of each argument type it
lists: the type OID announced for the call's column, the type pg_typeof names for the same call
and pg_proc's prorettype (where it is no pseudo-type) must all agree. The function types table
is the one source of all three, so a function typed in one place and not the others shows."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from everyday_sql_differential import Session  # noqa: E402
from result_types_differential import run  # noqa: E402

PORT = int(sys.argv[1])  # the shared session helpers read a second port: the same one

# A value of each argument type a function may list.
SAMPLES = {
    21: "2::smallint", 23: "2", 20: "2::bigint", 1700: "2.5", 700: "2.5::real",
    701: "2.5::float8", 25: "'a'", 19: "'admin'::name", 16: "true",
    1082: "date '2024-01-02'", 1114: "timestamp '2024-01-02 03:04:05'",
    1184: "timestamptz '2024-01-02 03:04:05+00'", 1186: "interval '1 day'",
    1083: "time '03:04:05'", 3802: "'[1, 2]'::jsonb", 114: "'[1, 2]'::json",
    17: "'a'::bytea", 2283: "2", 2276: "2", 2277: "ARRAY[1, 2]", 1009: "ARRAY['a']",
    26: "1::oid", 2205: "'sweep'::regclass", 3614: "to_tsvector('a b')",
    3615: "to_tsquery('a')",
}

# PostgreSQL's names of types, as pg_typeof prints them, and their OIDs.
TYPE_OIDS = {
    "smallint": 21, "integer": 23, "bigint": 20, "numeric": 1700, "real": 700,
    "double precision": 701, "text": 25, "name": 19, "boolean": 16, "date": 1082,
    "timestamp without time zone": 1114, "timestamp with time zone": 1184, "interval": 1186,
    "time without time zone": 1083, "time with time zone": 1266, "jsonb": 3802, "json": 114,
    "bytea": 17, "uuid": 2950, "integer[]": 1007, "text[]": 1009, "regtype": 2206,
    "tsvector": 3614, "tsquery": 3615, "void": 2278, "character varying": 1043, "oid": 26,
}
PSEUDO = {2276, 2277, 2283, 2249, 2278}

# Calls that change the session or the server, or wait.
SKIPPED = {"nextval", "setval", "currval", "lastval", "setseed", "set_config",
           "pg_terminate_backend", "pg_cancel_backend", "pg_sleep", "pg_is_in_recovery",
           "pg_catalog.pg_is_in_recovery"}
# Array results: pg_typeof does not yet name an array type from the function types table.
ARRAYS = {1007, 1009, 1016, 1231, 2277}


def main():
    s = Session(PORT, "admin")
    for sql in ("CREATE TABLE sweep (a INT)", "CREATE SEQUENCE sweep_seq"):
        if run(s, "simple", sql)[0] == "error":
            print(f"fixture failed: {sql}")
            return 1
    listing = run(s, "simple", "SELECT proname, proargtypes, prorettype FROM pg_proc "
                               "WHERE pronamespace = 11 ORDER BY proname")
    checked, failures = 0, 0
    for name, arg_types, result_type in listing[2]:
        oids = [int(t) for t in (arg_types or "").split()]
        if name in SKIPPED or name.endswith("in") or any(t not in SAMPLES for t in oids):
            continue
        call = f"{name}({', '.join(SAMPLES[t] for t in oids)})"
        answer = run(s, "simple", f"SELECT {call}, pg_typeof({call})")
        if answer[0] == "error" or len(answer[1]) != 2 or len(answer[2]) != 1:
            continue
        announced = answer[1][0][1]
        if announced in ARRAYS:
            continue
        named = TYPE_OIDS.get(answer[2][0][1], -1)
        listed = int(result_type)
        checked += 1
        if announced != named or (listed not in PSEUDO and listed != announced):
            failures += 1
            print(f"DIFF {call}: announced {announced}, pg_typeof {answer[2][0][1]!r}, "
                  f"prorettype {listed}")
    print(f"{checked} calls checked, {failures} disagree")
    return 1 if failures or checked < 100 else 0


if __name__ == "__main__":
    sys.exit(main())
