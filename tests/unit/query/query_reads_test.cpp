// The relations and columns a view's query reads, found from its text: what a drop of a table,
// column or view must not leave a view without.
#include "query/query_reads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivdb::test {
namespace {

TEST(QueryReads, RelationsAtAnyDepth) {
    const struct {
        const char* query;
        std::vector<std::string> relations;
    } cases[] = {
        {"SELECT id, b FROM t", {"t"}},
        {"SELECT x.a FROM public.T AS x WHERE x.id > 0", {"t"}},
        {"SELECT a FROM t JOIN u ON t.id = u.id, w", {"t", "u", "w"}},
        {"SELECT a FROM (SELECT a FROM inner_t) s", {"inner_t"}},
        {"SELECT (SELECT count(*) FROM c) AS n, 'lit' AS label", {"c"}},
        {"SELECT a FROM t WHERE a IN (SELECT a FROM u WHERE EXISTS (SELECT 1 FROM w))",
         {"t", "u", "w"}},
        {"SELECT a FROM t UNION SELECT a FROM u", {"t", "u"}},
        {"WITH q AS (SELECT a FROM t) SELECT a FROM q", {"t"}},
        {"SELECT 'FROM x' AS a, extract(year FROM now()) AS y", {}},
        {"SELECT * FROM generate_series(1, 3)", {}},
        {"SELECT a FROM (t JOIN u USING (id))", {"t", "u"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(query_reads(c.query).relations, c.relations) << c.query;
    }
}

TEST(QueryReads, ColumnsOfOneRelation) {
    const struct {
        const char* query;
        const char* relation;
        const char* column;
        bool reads;
    } cases[] = {
        {"SELECT id, b FROM t", "t", "b", true},
        {"SELECT id, b FROM t", "t", "a", false},
        {"SELECT * FROM t", "t", "a", true},
        {"SELECT x.* FROM t x JOIN u ON true", "t", "a", true},
        {"SELECT u.a FROM t JOIN u ON t.id = u.id", "t", "a", false},
        {"SELECT x.a AS b FROM t AS x", "t", "b", false},
        {"SELECT id FROM t WHERE upper(a) = 'X'", "t", "a", true},
        {"SELECT 'a' AS label FROM t", "t", "a", false},
        {"SELECT count(*) FROM t", "t", "a", false},
        {"SELECT a FROM u", "t", "a", false},
        {"SELECT \"Mixed\" FROM t", "t", "Mixed", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(query_reads_column(c.query, c.relation, c.column), c.reads)
            << c.query << " / " << c.column;
    }
}

}  // namespace
}  // namespace kivdb::test
