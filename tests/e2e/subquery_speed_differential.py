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

CASES = [
    GENERATED,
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
]

if __name__ == "__main__":
    sys.exit(run_cases(sys.argv, SETUP, CASES, timeout=10))
