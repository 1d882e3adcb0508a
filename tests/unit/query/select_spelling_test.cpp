// The token a misspelt SELECT breaks at, as PostgreSQL's parser reports it; SELECTs that read
// (bare aliases, casts, windows, joins, Oracle-style FROM items) are never flagged.
#include "query/select_spelling.h"

#include <gtest/gtest.h>

namespace kivdb::test {
namespace {

// Checks misspelt_select_token against two tables of SELECT texts. The first pairs a broken
// statement with the token at which reading stops, and the second lists statements that must give
// no token at all. The function works on the text alone, so no engine or table is set up.
struct SpellingCase {
    const char* statement;
    const char* token;  // "" at the end of the input
};

TEST(SelectSpelling, NamesTheTokenPostgresStopsAt) {
    // The reported token is often the one after the misspelling. In SELECT a FORM t, FORM can be a
    // bare alias of a, so t breaks; nothing can name a star, so SELECT * FORM t breaks at FORM
    // itself.
    const SpellingCase cases[] = {
        {"SELECT * FORM t", "FORM"},
        {"SELECT a FORM t", "t"},
        {"SELECT a, b FORM t WHERE a = 1", "t"},
        {"SELECT t.* x FROM t", "x"},
        {"SELECT a b c FROM t", "c"},
        {"SELECT a, FROM t", "FROM"},
        {"SELECT a, b, FROM t", "FROM"},
        {"SELECT * FROM t WHER a = 1", "a"},
        {"SELECT * FROM t LIMT 1", "1"},
        {"SELECT * FROM WHERE a = 1", "WHERE"},
        {"SELECT * FROM", ""},
        {"SELECT * FROM t t1 JOIN t t2 ONN t1.a = t2.a", "ONN"},
        {"SELECT a, count(*) FROM t GROUP Y a", "Y"},
        {"SELECT * FROM t ORDER Y a", "Y"},
        {"SELECT a FROM t GROUP", ""},
    };
    for (const SpellingCase& c : cases) {
        // An optional without a value differs from an empty string, so the "" cases pass only if a
        // break at the end was really reported.
        EXPECT_EQ(misspelt_select_token(c.statement), std::string(c.token)) << c.statement;
    }
}

TEST(SelectSpelling, LeavesReadableSelectsAlone) {
    const char* const readable[] = {
        "SELECT FROM t",
        "SELECT a AS x, b y FROM t AS z WHERE a = 1 ORDER BY 1",
        "SELECT x::double precision, 'x' y, e'x' FROM t",
        "SELECT a IS DISTINCT FROM b FROM t",
        "SELECT count(*) FILTER (WHERE a > 1) f FROM t GROUP BY a",
        "SELECT sum(a) OVER w total FROM t WINDOW w AS (ORDER BY a)",
        "SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY a) FROM t",
        "SELECT CASE WHEN a THEN 1 ELSE 2 END c, now() AT TIME ZONE 'UTC' FROM t",
        "SELECT * FROM t1 LEFT OUTER JOIN t2 USING (id) NATURAL JOIN t3, t4 x",
        "SELECT * FROM generate_series(1,3) AS g(n) CROSS JOIN LATERAL (SELECT 1) s",
        "SELECT * FROM unnest(ARRAY[1]) WITH ORDINALITY AS u(a, n)",
        "SELECT start, stop FROM t",
        "SELECT * FROM t@link",
        "SELECT * FROM t AS OF TIMESTAMP now()",
        "SELECT 'FORM t' FROM t -- FORM x y",
    };
    // The last entry hides FORM in a literal and in a comment, so both must be skipped as tokens.
    for (const char* statement : readable) {
        EXPECT_EQ(misspelt_select_token(statement), std::nullopt) << statement;
    }
}

}  // namespace
}  // namespace kivdb::test
