// The relations and columns a view's query reads, found from its text with each name bound to
// the relation it names: what a drop of a table, column or view must not leave a view without.
#include "query/query_reads.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kivdb::test {
namespace {

std::optional<std::vector<std::string>> catalog(std::string_view name) {
    static const std::map<std::string, std::vector<std::string>, std::less<>> kRelations = {
        {"t", {"id", "a", "b"}},
        {"u", {"id", "b", "z"}},
        {"inner_t", {"a"}},
        {"c", {"x"}},
        {"w", {"q"}},
        {"mixed_t", {"Mixed"}},
    };
    const auto found = kRelations.find(name);
    if (found == kRelations.end()) return std::nullopt;
    return found->second;
}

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
        {"WITH t AS (SELECT 1 AS a) SELECT a FROM t", {}},
        {"SELECT 'FROM x' AS a, extract(year FROM now()) AS y -- FROM u", {}},
        {"SELECT * FROM generate_series(1, 3)", {}},
        {"SELECT a FROM (t JOIN u USING (id))", {"t", "u"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(query_reads(c.query, catalog).relations, c.relations) << c.query;
    }
}

// Each name is bound to the source that has it: an output alias, a literal, a comment, a WITH
// query's column or another relation's column reads nothing of t.
TEST(QueryReads, ColumnsBoundToTheirSources) {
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
        {"SELECT x.* FROM t x JOIN u ON true", "u", "z", false},
        {"SELECT u.a FROM t JOIN u ON t.id = u.id", "t", "a", false},
        {"SELECT x.a AS b FROM t AS x", "t", "b", false},
        {"SELECT a AS b FROM t ORDER BY b", "t", "b", false},
        {"SELECT id FROM t WHERE upper(a) = 'X'", "t", "a", true},
        {"SELECT 'a' AS label FROM t /* b */", "t", "a", false},
        {"SELECT id FROM t -- b", "t", "b", false},
        {"SELECT count(*) FROM t", "t", "a", false},
        {"SELECT a FROM u", "t", "a", false},
        {"SELECT \"Mixed\" FROM mixed_t", "mixed_t", "Mixed", true},
        // A name alone is the column of the source that has it.
        {"SELECT z FROM t JOIN u ON t.id = u.id", "t", "b", false},
        {"SELECT b FROM t JOIN u ON true", "u", "b", false},
        {"SELECT z, b FROM u JOIN t ON true", "u", "b", true},
        {"SELECT id, (SELECT max(b) FROM u) AS m FROM t", "t", "b", false},
        {"SELECT id, (SELECT max(b) FROM u) AS m FROM t", "u", "b", true},
        // A correlated subquery reads the outer query's column.
        {"SELECT id FROM u WHERE EXISTS (SELECT 1 FROM c WHERE x = z)", "u", "z", true},
        {"SELECT id FROM t WHERE EXISTS (SELECT 1 FROM c WHERE x = a)", "t", "a", true},
        {"WITH q AS (SELECT a AS b FROM t) SELECT b FROM q", "t", "b", false},
        {"WITH q AS (SELECT a AS b FROM t) SELECT b FROM q", "t", "a", true},
        {"SELECT s.k FROM (SELECT a AS k FROM t) s", "t", "a", true},
        {"SELECT k FROM (SELECT id FROM t) s(k)", "t", "id", true},
        {"SELECT id FROM t JOIN u USING (id)", "u", "id", true},
        {"SELECT id FROM t JOIN u USING (id)", "u", "b", false},
        {"SELECT 1 FROM t NATURAL JOIN u", "t", "b", true},
        {"SELECT a FROM t UNION SELECT z FROM u", "u", "z", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reads_column(query_reads(c.query, catalog), c.relation, c.column), c.reads)
            << c.query << " / " << c.relation << "." << c.column;
    }
}

// Where the names are written, so that a rename can rewrite them.
TEST(QueryReads, PlacesOfNames) {
    const std::string query = "SELECT x.a, b AS bee, \"id\" FROM public.t AS x WHERE a <> ''";
    const QueryReads reads = query_reads(query, catalog);
    std::vector<std::string> written;
    for (const ColumnRead& read : reads.columns) {
        ASSERT_NE(read.start, kNowhere) << read.column;
        written.push_back(query.substr(read.start, read.end - read.start) +
                          (read.names_output ? "!" : ""));
    }
    EXPECT_EQ(written, (std::vector<std::string>{"a!", "b", "\"id\"!", "a"}));
    ASSERT_EQ(reads.sources.size(), 1U);
    EXPECT_EQ(query.substr(reads.sources[0].start, reads.sources[0].end - reads.sources[0].start),
              "t");
    EXPECT_TRUE(reads.sources[0].aliased);
    EXPECT_EQ(reads.outputs, (std::vector<std::string>{"a", "bee", "id"}));
}

}  // namespace
}  // namespace kivdb::test
