"""Runs joins whose ON and WHERE hold conditions on one side, on no column, and equalities, on
QorkivDB and PostgreSQL through psql, each within a bound of seconds, and compares their rows
and errors."""
import sys

from psql_peers import run_cases

SETUP = """
CREATE TABLE l (id INTEGER, v INTEGER);
INSERT INTO l VALUES (1, 1), (2, 2), (3, NULL), (4, 4), (NULL, 5), (6, 3);
CREATE TABLE r (id INTEGER, w INTEGER);
INSERT INTO r VALUES (1, 10), (2, NULL), (2, 3), (4, 1), (5, 5), (NULL, 2);
CREATE TABLE m (id INTEGER, x TEXT);
INSERT INTO m VALUES (1, 'a'), (2, NULL), (5, 'e'), (7, 'g');
CREATE TABLE empty_t (id INTEGER);
CREATE TABLE r8 (id BIGINT, z TEXT);
INSERT INTO r8 VALUES (1, 'one'), (2, 'two'), (9, 'nine'), (NULL, 'none');
CREATE TABLE big (id INTEGER, v INTEGER);
INSERT INTO big SELECT g, g % 1000 FROM generate_series(1, 50000) g;
CREATE TABLE small (id INTEGER, score INTEGER);
INSERT INTO small SELECT g, g % 1000 FROM generate_series(1, 1000) g;
"""

# Each ON in each join kind: a side's own condition filters that side only where the join does
# not keep it whole; IS NULL tests hold on padded rows, so they show a condition moved too far.
ON_CONDITIONS = [
    "l.id = r.id AND l.v > 2",
    "l.id = r.id AND r.w > 2",
    "l.v > 2",
    "r.w IS NULL",
    "l.id = r.id AND l.v IS NULL",
    "l.id = r.id AND r.w IS NULL AND l.v < 5",
    "l.id = r.id AND 1 = 1",
    "l.id = r.id AND 1 = 0",
    "l.id = r.id AND NULL",
    "l.v < r.w AND r.id > 1",
]
KINDS = ["JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL JOIN"]
# PostgreSQL refuses a FULL JOIN without an equality to hash or merge on.
CASES = [f"SELECT l.id, l.v, r.id, r.w FROM l {kind} r ON {on} ORDER BY 1, 2, 3, 4"
         for kind in KINDS for on in ON_CONDITIONS
         if kind != "FULL JOIN" or on.startswith("l.id = r.id")]

CASES += [
    # A table a join before pads with NULLs is not filtered by a later join's condition on it.
    "SELECT l.id, r.w, m.x FROM l LEFT JOIN r ON l.id = r.id JOIN m ON (r.w IS NULL) "
    "ORDER BY 1, 2, 3",
    "SELECT l.id, r.w, m.x FROM l LEFT JOIN r ON l.id = r.id JOIN m ON m.id = l.id AND r.w > 2 "
    "ORDER BY 1, 2, 3",
    "SELECT l.v, r.id, m.x FROM l RIGHT JOIN r ON l.id = r.id JOIN m ON (l.v IS NULL) "
    "AND m.id = r.id ORDER BY 1, 2, 3",
    "SELECT l.v, r.id, m.id FROM l JOIN r ON l.id = r.id RIGHT JOIN m ON l.v > 1 AND m.id = r.id "
    "ORDER BY 1, 2, 3",
    "SELECT l.v, r.w, m.id FROM l JOIN r ON l.id = r.id LEFT JOIN m ON m.id = l.id "
    "AND l.v > 1 AND m.x IS NOT NULL ORDER BY 1, 2, 3",
    "SELECT l.id, r.id, m.id FROM l FULL JOIN r ON l.id = r.id AND l.v > 1 AND r.w < 5 "
    "LEFT JOIN m ON m.id = r.id AND m.x IS NULL ORDER BY 1, 2, 3",
    "SELECT l.id, r.id, m.id FROM l CROSS JOIN r JOIN m ON m.id = r.id AND l.v = 4 "
    "ORDER BY 1, 2, 3",
    # WHERE conditions on one table beside outer joins.
    "SELECT l.id, r.w FROM l LEFT JOIN r ON l.id = r.id WHERE r.w IS NULL ORDER BY 1, 2",
    "SELECT l.id, r.w FROM l LEFT JOIN r ON l.id = r.id WHERE l.v > 1 AND r.w > 2 "
    "ORDER BY 1, 2",
    "SELECT l.v, r.id FROM l RIGHT JOIN r ON l.id = r.id WHERE l.v IS NULL ORDER BY 1, 2",
    "SELECT l.id, r.id, m.id FROM l JOIN r ON l.id = r.id RIGHT JOIN m ON m.id = r.id "
    "WHERE l.v > 1 OR m.x = 'g' ORDER BY 1, 2, 3",
    # Conditions naming no column run once; a volatile one runs per pair.
    "SELECT count(*) FROM l JOIN r ON (2 > 1) WHERE 3 > 2",
    "SELECT count(*) FROM l JOIN r ON l.id = r.id WHERE NULL",
    "SELECT l.id, r.id FROM l LEFT JOIN r ON (current_date IS NULL) ORDER BY 1, 2",
    "SELECT l.id, r.id FROM l RIGHT JOIN r ON l.id = r.id AND 2 < 1 ORDER BY 1, 2",
    "SELECT count(*) FROM l FULL JOIN r ON 'a' = 'b'",
    "SELECT count(*) FROM l JOIN r ON random() < 2",
    "SELECT count(*) FROM l JOIN r ON l.id = r.id JOIN m ON 1 = 0",
    "SELECT count(*) FROM l LEFT JOIN r ON l.id = r.id JOIN m ON 1 = 0",
    "SELECT count(*) FROM l LEFT JOIN r ON l.id = r.id LEFT JOIN m ON 1 = 0",
    # A condition no row can change, in ON of each join kind, and in WHERE over a derived
    # table: the side an outer join keeps stays, padded with NULLs.
    "SELECT l.id, r.id, m.id FROM l LEFT JOIN r ON false RIGHT JOIN m ON m.id = l.id "
    "ORDER BY 1, 2, 3",
    "SELECT l.id, r.id FROM l RIGHT JOIN r ON NULL = l.id ORDER BY 1, 2",
    "SELECT l.id, r.id FROM l LEFT JOIN r ON l.id = r.id AND CAST(NULL AS INT) > r.w "
    "ORDER BY 1, 2",
    "SELECT count(*) FROM l JOIN r ON l.id = r.id AND NULL JOIN m ON m.id = r.id",
    "SELECT l.id, q.w FROM l LEFT JOIN (SELECT * FROM r WHERE w > 1) q ON false ORDER BY 1, 2",
    "SELECT l.id, q.w FROM (SELECT * FROM r WHERE w > 1) q RIGHT JOIN l ON NULL ORDER BY 1, 2",
    "SELECT x.id FROM (SELECT id FROM l) x WHERE x.id > 1 AND NULL::int = 1",
    "SELECT l.id, r.w FROM l JOIN r ON l.id = r.id WHERE l.v = NULL OR l.v > 3 ORDER BY 1, 2",
    # Under a LIMIT the join stops early; counted, since which rows come first is free.
    "SELECT count(*) FROM (SELECT l.id FROM l RIGHT JOIN r ON l.v < r.w LIMIT 4) s",
    "SELECT count(*) FROM (SELECT 1 FROM big b, small s LIMIT 5 OFFSET 7) q",
    "SELECT count(*) FROM (SELECT 1 FROM big b LEFT JOIN small s ON b.v = s.id LIMIT 3) q",
    "SELECT count(*) FROM (SELECT l.id FROM l JOIN r ON l.id = r.id LIMIT 0) q",
    # A run of inner joins ending a list with an outer join stops at the LIMIT too, and reads
    # its columns in written order whatever order it joins in.
    "SELECT count(*) FROM (SELECT 1 FROM l LEFT JOIN r ON false CROSS JOIN big b "
    "CROSS JOIN small s LIMIT 5) q",
    "SELECT count(*) FROM (SELECT * FROM l LEFT JOIN r ON l.id = r.id, big b, small s "
    "WHERE s.id = b.id LIMIT 4 OFFSET 3) q",
    "SELECT * FROM l LEFT JOIN r ON l.id = r.id JOIN m ON m.id = l.id JOIN small s "
    "ON s.id = m.id ORDER BY 1, 2, 3, 4, 5",
    "SELECT l.*, s.score FROM small s JOIN l ON s.id = l.v LEFT JOIN m ON m.id = l.id "
    "JOIN r ON r.w = l.id CROSS JOIN empty_t ORDER BY 1, 2",
    # A qualifier that names no source, or a table its alias hides, is refused in any clause.
    "SELECT x.id FROM l",
    "SELECT l.id FROM l JOIN r ON x.id = r.id",
    "SELECT id FROM l ORDER BY x.id",
    "SELECT l.id FROM l AS a",
    "SELECT count(x.*) FROM l JOIN r USING (id)",
    # Errors stay errors: a failing side condition, an unknown column.
    "SELECT count(*) FROM l JOIN r ON l.id = r.id AND l.v / 0 > 1",
    "SELECT count(*) FROM l JOIN r ON l.nosuch > 1",
    "SELECT count(*) FROM l JOIN empty_t e ON l.id = e.id AND l.v > 0",
    # A whole table against a side condition that keeps nothing, or a few rows.
    "SELECT count(*) FROM big b JOIN small s ON (b.id < 0)",
    "SELECT count(*) FROM big b JOIN small s ON (s.id < 0)",
    "SELECT count(*) FROM big b JOIN small s ON (b.id > b.id)",
    "SELECT count(*), sum(s.score) FROM big b JOIN small s ON b.v = s.id AND s.score > 990",
    "SELECT count(*), count(s.id) FROM big b LEFT JOIN small s ON b.v = s.id AND s.id < 10",
    "SELECT count(*) FROM big b LEFT JOIN small s ON (s.id < 0)",
    "SELECT count(*) FROM small s JOIN big b ON (s.id < 3) AND (b.id < 3)",
]

# USING keys of two number types meet in the wider one (integer and bigint in bigint), and
# count(side.*) counts the rows each side gives, in every join kind.
CASES += [f"SELECT pg_typeof(id), id, v, z FROM l {kind} r8 USING (id) ORDER BY 2, 3, 4"
          for kind in KINDS]
CASES += [f"SELECT count(l.*), count(r8.*), count(*) FROM l {kind} r8 USING (id)"
          for kind in KINDS]

if __name__ == "__main__":
    sys.exit(run_cases(sys.argv, SETUP, CASES, timeout=30))
