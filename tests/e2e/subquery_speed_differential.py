"""Runs nested and correlated subqueries on QorkivDB and PostgreSQL through psql, each within a
bound of seconds, and compares their rows and errors."""
import sys

from psql_peers import run_cases

# A timestamp of its own instead of now(): the two servers would not read the same clock.
SETUP = """
CREATE TABLE s1 (a INTEGER PRIMARY KEY, b TEXT, c NUMERIC(10,2), d TIMESTAMPTZ, e BOOLEAN);
INSERT INTO s1 SELECT g, 'x' || g, g * 1.5, '2026-12-15 10:00:00+00', g % 2 = 0
  FROM generate_series(1, 100) g;
CREATE TABLE s2 (a INTEGER, f FLOAT8, g JSONB);
INSERT INTO s2 SELECT g, g / 3.0, '{"k": 1}' FROM generate_series(1, 50) g;
CREATE TABLE cu (id INTEGER PRIMARY KEY, name TEXT);
INSERT INTO cu SELECT g, 'c' || g FROM generate_series(1, 40) g;
CREATE TABLE od (id INTEGER PRIMARY KEY, customer_id INTEGER, placed DATE);
INSERT INTO od SELECT g, CASE WHEN g % 17 = 0 THEN NULL ELSE (g * 7) % 45 + 1 END,
  DATE '2026-01-01' + (g % 330) FROM generate_series(1, 200) g;
CREATE INDEX od_customer ON od (customer_id);
CREATE TABLE it (id INTEGER PRIMARY KEY, order_id INTEGER, sku TEXT, qty INTEGER);
INSERT INTO it SELECT g, CASE WHEN g % 23 = 0 THEN NULL ELSE (g * 13) % 210 + 1 END,
  'sku' || (g % 11), g % 9 + 1 FROM generate_series(1, 600) g;
CREATE INDEX it_order ON it (order_id);
CREATE TABLE big_a (a INTEGER);
INSERT INTO big_a SELECT g FROM generate_series(1, 100000) g;
CREATE TABLE big_b (b INTEGER);
INSERT INTO big_b SELECT g FROM generate_series(1, 100000) g;
CREATE TABLE big_c (c INTEGER, score INTEGER);
INSERT INTO big_c SELECT g, g % 1000 FROM generate_series(1, 20000) g;
"""

# The generator's query: a CASE over EXISTS through a join whose ON is an EXISTS cut short by
# `true OR`, and a second EXISTS over a join on an outer column IS NULL, over a subquery whose
# WHERE nests EXISTS four deep behind `true OR`.
GENERATED = """
select subq_0.c0 as c0, subq_0.c1 as c1, (select c from public.s1 limit 1 offset 1) as c6,
  case when (EXISTS (
      select subq_0.c0 as c0, subq_0.c1 as c2
        from public.s2 as ref_5 inner join public.s1 as ref_6
          on (EXISTS (
            select 99 as c0, ref_6.d as c1, subq_0.c0 as c2, ref_7.e as c4, ref_5.f as c6
              from public.s1 as ref_7
              where ((true) and (63 is not NULL))
                or ((true) or (EXISTS (select ref_6.a as c0, ref_5.a as c1
                                         from public.s2 as ref_8
                                         where ref_8.g is not NULL limit 11)))
              limit 113))
        where (subq_0.c1 is not NULL) or (((ref_5.f is not NULL) or (true))
          and (ref_5.g is NULL))))
    and ((subq_0.c0 is not NULL) or (EXISTS (
      select ref_10.g as c0, ref_9.c as c1, (select a from public.s2 limit 1 offset 26) as c3,
             subq_0.c1 as c4, ref_9.a as c10
        from public.s1 as ref_9 inner join public.s2 as ref_10 on (subq_0.c1 is NULL)
        where (EXISTS (select subq_0.c0 as c0, ref_9.a as c1, ref_11.g as c2
                         from public.s2 as ref_11 where true limit 60))
          or (ref_9.c is NULL)
        limit 160))) then subq_0.c0 else subq_0.c0 end as c7
from (select ref_0.e as c0, ref_0.e as c1
        from public.s1 as ref_0
        where (((ref_0.e is not NULL) or ((true) or (ref_0.c is not NULL)))
            or (((ref_0.a is NULL) or (EXISTS (
              select (select b from public.s1 limit 1 offset 5) as c0, ref_1.c as c1,
                     ref_0.a as c2, ref_0.b as c6
                from public.s1 as ref_1
                where (44 is not NULL) and (EXISTS (
                  select ref_1.b as c0, ref_0.e as c1
                    from public.s2 as ref_2
                    where ((true) and (EXISTS (
                        select ref_2.f as c0, ref_3.a as c1
                          from public.s2 as ref_3
                          where (true) or ((false) and (ref_0.c is not NULL)))))
                      and (EXISTS (select ref_4.a as c0 from public.s1 as ref_4
                                     where ref_4.d is NULL))))
                limit 133))) or (false)))
          and (46 is not NULL)
        limit 143) as subq_0
where ((false) or (subq_0.c1 is not NULL)) or (subq_0.c0 is NULL)
"""

# The generator's nine EXISTS again, every level tied to the rows outside it through its WHERE
# or its join's ON, beside uncorrelated `LIMIT 1 OFFSET k` sub-selects at each level: those
# run once for the statement, and each correlated level once per distinct set of outer values,
# however many runs of the levels around it meet them.
NINE_TIED_EXISTS = """
select subq_0.c0 as c0, subq_0.c1 as c1, (select c from public.s1 limit 1 offset 1) as c6,
  case when (EXISTS (
      select subq_0.c0 as c0, (select b from public.s1 limit 1 offset 2) as c2
        from public.s2 as ref_5 inner join public.s1 as ref_6
          on (EXISTS (
            select 99 as c0, ref_6.d as c1, subq_0.c0 as c2, ref_7.e as c4, ref_5.f as c6
              from public.s1 as ref_7
              where ref_7.a = ref_6.a and ref_7.e = (ref_5.a % 2 = 0)
                and (EXISTS (select ref_6.a as c0, ref_5.a as c1
                                         from public.s2 as ref_8
                                         where ref_8.a = ref_5.a and ref_8.f < ref_7.c limit 11))
              limit 113))
        where subq_0.c3 = ref_6.a and ref_5.a = subq_0.c3 % 50 + 1))
    and (EXISTS (
      select ref_10.g as c0, ref_9.c as c1, (select a from public.s2 limit 1 offset 26) as c3,
             subq_0.c1 as c4, ref_9.a as c10
        from public.s1 as ref_9 inner join public.s2 as ref_10 on (ref_10.a = ref_9.a)
        where ref_9.e = subq_0.c1 and (EXISTS (select subq_0.c0 as c0, ref_9.a as c1, ref_11.g as c2
                         from public.s2 as ref_11 where ref_11.a = ref_9.a + 1 limit 60))
        limit 160)) then subq_0.c0 else not subq_0.c0 end as c7
from (select ref_0.e as c0, ref_0.e as c1, ref_0.b as c2, ref_0.a as c3
        from public.s1 as ref_0
        where (EXISTS (
              select (select b from public.s1 limit 1 offset 5) as c0, ref_1.c as c1,
                     ref_0.a as c2, ref_0.b as c6
                from public.s1 as ref_1
                where ref_1.a = ref_0.a and (EXISTS (
                  select ref_1.b as c0, ref_0.e as c1
                    from public.s2 as ref_2
                    where ref_2.a = ref_1.a % 50 + 1 and (EXISTS (
                        select ref_2.f as c0, ref_3.a as c1
                          from public.s2 as ref_3
                          where ref_3.a = ref_2.a and ref_3.f > 0))
                      and (EXISTS (select ref_4.a as c0 from public.s1 as ref_4
                                     where ref_4.d is not NULL and ref_4.a = ref_2.a))))
                limit 133))
        limit 143) as subq_0
where subq_0.c1 is not NULL or subq_0.c0 is NULL
order by subq_0.c3
"""

CASES = [
    GENERATED,
    NINE_TIED_EXISTS,
    # The same nesting with nothing cut short: every level is tied to the one above only
    # through its select list.
    "SELECT count(*) FROM s1 r0 WHERE EXISTS (SELECT r0.b FROM s1 r1 WHERE EXISTS ("
    "SELECT r1.b, r0.e FROM s2 r2 WHERE EXISTS (SELECT r2.f, r1.c FROM s2 r3 WHERE r3.a > 40)))",
    # Tied through WHERE: an answer per distinct outer value, NULLs included.
    "SELECT a, (SELECT count(*) FROM s2 WHERE s2.a <= s1.a % 7), "
    "EXISTS (SELECT 1 FROM s2 WHERE s2.a = NULLIF(s1.a % 5, 0) * 10) FROM s1 ORDER BY a",
    "SELECT a FROM s1 WHERE e OR EXISTS (SELECT 1 FROM s1 x JOIN s2 y ON (s1.b IS NULL) "
    "WHERE x.a = s1.a) OR EXISTS (SELECT 1 FROM s2 WHERE s2.a * 2 = s1.a + 1) ORDER BY a",
    # LIMIT and OFFSET inside a correlated subquery.
    "SELECT a, (SELECT y.a FROM s2 y WHERE y.a > s1.a % 7 LIMIT 1 OFFSET 2) AS third, "
    "EXISTS (SELECT 1 FROM s2 y WHERE y.a > s1.a / 2 OFFSET 3) FROM s1 ORDER BY a",
    # A subquery that fails still fails once a constant has not decided the list.
    "SELECT count(*) FROM s1 WHERE (SELECT a FROM s2) = 1 OR e",
    # The shapes ORMs send over customers, orders and items, NULL keys on both sides: EXISTS
    # and NOT EXISTS tied by one equality (semi- and anti-joins), in WHERE and as values.
    "SELECT count(*) FROM cu c WHERE EXISTS (SELECT 1 FROM od o JOIN it i ON i.order_id = o.id "
    "WHERE o.customer_id = c.id AND i.sku = 'sku7')",
    "SELECT count(*) FROM cu c WHERE NOT EXISTS (SELECT 1 FROM od o "
    "WHERE o.customer_id = c.id AND o.placed > DATE '2026-10-20')",
    "SELECT o.id, EXISTS (SELECT 1 FROM cu c WHERE c.id = o.customer_id), "
    "NOT EXISTS (SELECT 1 FROM it WHERE it.order_id = o.id AND it.qty > 7) FROM od o "
    "WHERE o.id % 9 = 0 OR o.customer_id IS NULL ORDER BY 1",
    "SELECT count(*) FROM od WHERE NOT EXISTS (SELECT 1 FROM cu WHERE cu.id = od.customer_id)",
    "SELECT count(*) FROM od WHERE EXISTS (SELECT id FROM it WHERE order_id = od.id) "
    "AND NOT EXISTS (SELECT 1 FROM it x WHERE od.id = x.order_id AND x.sku = 'sku3')",
    # An unqualified name the subquery's own source has is its own (no tie); two ties, and a
    # tie beside a comparison with the outer row, are run per row.
    "SELECT count(*) FROM cu WHERE EXISTS (SELECT 1 FROM od WHERE customer_id = id)",
    "SELECT count(*) FROM cu c WHERE EXISTS (SELECT 1 FROM od o WHERE o.customer_id = c.id "
    "AND o.id < c.id * 3)",
    "SELECT count(*) FROM cu c WHERE EXISTS (SELECT 1 FROM od o WHERE o.customer_id = c.id "
    "OR o.id = c.id)",
    # IN and NOT IN, with the NULL rule: a NULL among the values leaves NOT IN unknown.
    "SELECT count(*) FROM od o WHERE o.id IN (SELECT order_id FROM it WHERE sku = 'sku9')",
    "SELECT count(*) FROM cu WHERE id NOT IN (SELECT customer_id FROM od "
    "WHERE placed > DATE '2026-06-01')",
    "SELECT count(*) FROM cu WHERE id NOT IN (SELECT customer_id FROM od "
    "WHERE placed > DATE '2026-06-01' AND customer_id IS NOT NULL)",
    "SELECT count(*) FROM it WHERE sku IN (SELECT 'sku' || g FROM generate_series(2, 40) g) "
    "AND order_id NOT IN (SELECT id FROM od WHERE placed < DATE '2026-03-01')",
    "SELECT count(*), min(placed) FROM od WHERE placed > DATE '2026-10-20' "
    "OR placed = DATE '2026-02-02'",
    "SELECT c.id, (SELECT sum(i.qty) FROM od o JOIN it i ON i.order_id = o.id "
    "WHERE o.customer_id = c.id) FROM cu c ORDER BY 2 DESC NULLS LAST, 1 LIMIT 3",
    "SELECT c.id, (SELECT count(*) FROM od o WHERE o.customer_id = c.id AND o.id > 100), "
    "(SELECT max(placed) FROM od WHERE od.customer_id = c.id) FROM cu c ORDER BY 1",
    # Joins that need no rows, or only the first few, of two 100,000-row tables.
    "SELECT count(*) FROM big_a JOIN big_b ON false",
    "SELECT count(*) FROM big_a a LEFT JOIN od ON (1 = 1 AND false) WHERE a.a <= 3",
    "SELECT count(*) FROM big_a, big_b WHERE false AND a = b",
    "SELECT count(*) FROM (SELECT a, b FROM big_a, big_b LIMIT 5) AS five",
    "SELECT count(*) FROM (SELECT 1 FROM big_a CROSS JOIN big_b WHERE b > 99990 LIMIT 3) AS q",
    "SELECT EXISTS (SELECT 1 FROM big_a, big_b WHERE a > 99990)",
    # A LIMIT stops a join whose sources are joined in another order than written (the smaller
    # first), an outer join, and a RIGHT join whose condition holds an uncorrelated sub-select.
    "SELECT count(*) FROM (SELECT * FROM big_a, big_c LIMIT 5) AS five",
    "SELECT count(*) FROM (SELECT 1 FROM big_a, big_c LIMIT 5 OFFSET 100) AS five",
    "SELECT count(*) FROM (SELECT big_a.a FROM big_a RIGHT JOIN big_c "
    "ON (big_a.a > big_c.score OR (SELECT max(b) FROM big_b) > 5) LIMIT 62) AS s",
    "SELECT count(*) FROM (SELECT big_a.a FROM big_a RIGHT JOIN big_c "
    "ON big_a.a = big_c.c + 200000 LIMIT 7) AS s",
    "SELECT count(*) FROM (SELECT big_a.a FROM big_a LEFT JOIN big_c "
    "ON big_a.a < big_c.score LIMIT 9) AS s",
    "SELECT count(*) FROM (SELECT * FROM (SELECT a, b FROM big_a, big_b) AS ab LIMIT 4) AS q",
    # A WHERE or ON that no row can change ends its branch before the derived table under it
    # (a correlated EXISTS over 100,000 rows) runs; an outer join still keeps its other side.
    "SELECT s.a, c.c FROM (SELECT a FROM big_a x WHERE EXISTS (SELECT 1 FROM big_b y "
    "WHERE y.b > x.a * 2)) AS s JOIN big_c c ON c.c = s.a WHERE (s.a IS NULL) AND (false) "
    "LIMIT 10",
    "SELECT count(*) FROM cu LEFT JOIN (SELECT a FROM big_a x WHERE EXISTS (SELECT 1 FROM "
    "big_b y WHERE y.b > x.a * 2)) AS s ON false",
    "SELECT count(*) FROM (SELECT a FROM big_a x WHERE EXISTS (SELECT 1 FROM big_b y "
    "WHERE y.b > x.a * 2)) AS s WHERE NULL",
    # A constant comparison that never holds is decided once, before the derived table it
    # guards runs; one that holds leaves every row; a sub-select is evaluated with the rows.
    "SELECT count(*) FROM (SELECT a FROM big_a x WHERE EXISTS (SELECT 1 FROM big_b y "
    "WHERE y.b > x.a * 2)) AS s JOIN big_c c ON c.c = s.a WHERE 1 = 0",
    "SELECT count(*) FROM big_c c JOIN (SELECT a FROM big_a x WHERE EXISTS (SELECT 1 FROM "
    "big_b y WHERE y.b > x.a * 2)) AS s ON s.a = c.c AND 2 < 1",
    "SELECT count(*) FROM (SELECT a FROM big_a x WHERE EXISTS (SELECT 1 FROM big_b y "
    "WHERE y.b > x.a * 2)) AS s WHERE 1 > 2 OR CAST(NULL AS INT) = 3",
    "SELECT count(*), count(s.a) FROM cu LEFT JOIN (SELECT a FROM big_a x WHERE EXISTS "
    "(SELECT 1 FROM big_b y WHERE y.b > x.a * 2)) AS s ON CAST(NULL AS INT) > 1",
    "SELECT count(*) FROM cu JOIN s1 ON s1.a = cu.id WHERE (SELECT count(*) FROM cu) > 10 "
    "AND 2 > 1",
    "SELECT count(*) FROM cu JOIN s1 ON s1.a = cu.id WHERE EXISTS (SELECT 1 FROM s2 "
    "WHERE s2.a = cu.id)",
    "SELECT count(*) FROM (SELECT a FROM s1 r0 WHERE EXISTS (SELECT 1 FROM s1 r1 "
    "WHERE r1.a = r0.a LIMIT 13)) AS q",
    # A comparison with NULL is NULL before its correlated sub-select would run for each row.
    "SELECT count(*) FROM big_a WHERE CAST(NULL AS INT) <= (SELECT count(*) FROM big_b "
    "WHERE big_b.b < big_a.a)",
    "SELECT count(*) FROM big_a WHERE a < 3 OR NULL = (SELECT max(b) FROM big_b "
    "WHERE big_b.b < big_a.a)",
    # Every step of a longer join under a LIMIT makes its rows only as the next one takes them:
    # cross products of 100,000-row tables three ways, an outer join whose ON never holds among
    # them, and a run of inner joins after an outer one.
    "SELECT count(*) FROM (SELECT * FROM big_a, big_c, big_b LIMIT 5) AS five",
    "SELECT count(*) FROM (SELECT 1 FROM big_a LEFT JOIN big_c ON false, big_b, cu "
    "LIMIT 7) AS s",
    "SELECT count(*) FROM (SELECT 1 FROM big_a JOIN big_c ON false, big_b LIMIT 7) AS s",
    "SELECT count(*) FROM (SELECT 1 FROM big_a LEFT JOIN big_c ON big_a.a = big_c.c, big_b, "
    "s1 LIMIT 8 OFFSET 3) AS s",
    # A sub-select naming nothing of the rows around it is decided once, before the cross
    # product it rules out is read; one tied to the outer row by a qualified name is not,
    # even where the inner table has a column of that name.
    "SELECT count(*) FROM big_a, big_b WHERE (SELECT max(c) FROM big_c) < 0",
    "SELECT count(*) FROM big_a JOIN big_b ON (SELECT min(a) FROM s1 WHERE s1.a > 500) "
    "IS NOT NULL",
    "SELECT count(*) FROM s1 x WHERE (SELECT count(*) FROM s1 y WHERE y.a = x.a) = 1",
    # An unknown function or column is refused before any row is read, whatever the rows.
    "SELECT no_such_fn(id) FROM od WHERE id > 100000",
    "SELECT no_such_fn(a, 'x') FROM big_a, big_b WHERE a = b",
    "SELECT nosuch FROM od WHERE id > 100000",
]

if __name__ == "__main__":
    sys.exit(run_cases(sys.argv, SETUP, CASES, timeout=30))
