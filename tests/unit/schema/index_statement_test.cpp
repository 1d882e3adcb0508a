// CREATE INDEX statements cut into name, table and items, and their refusals.
#include "schema/index_statement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivdb::test {
namespace {

// Checks how index statements are cut into parts, working on text alone. parse_create_index yields
// a name, a table, a list of items and a predicate; index_definition_items joins the last two into
// the one string a record keeps, and split_index_definition takes it apart again. Commas and the
// word WHERE also occur inside brackets and quotes, so many of the inputs are built to catch a
// plain text search.
TEST(ParseCreateIndex, CutsNameTableAndItems) {
    // The index name is put in lower case even when quoted, while the table keeps its case. Items
    // are lowered and split only at outer commas, so coalesce(b, ',') stays whole. The method,
    // REVERSE and the INCLUDE columns leave no trace in the items, and the predicate keeps its
    // case but loses a closing semicolon.
    const struct {
        const char* text;
        const char* name;
        const char* table;
        std::vector<std::string> items;
        bool unique;
        bool if_not_exists;
        // The default lets rows for an index without WHERE leave out the last value.
        const char* predicate = "";
    } cases[] = {
        {"CREATE INDEX idx ON t (a DESC NULLS LAST, b)",
         "idx",
         "t",
         {"a desc nulls last", "b"},
         false,
         false},
        {"CREATE INDEX Idx ON Tab USING btree (A)", "idx", "Tab", {"a"}, false, false},
        {"CREATE INDEX i ON t USING gin(lower(x), y)", "i", "t", {"lower(x)", "y"}, false, false},
        {"CREATE UNIQUE INDEX IF NOT EXISTS u ON t (a, coalesce(b, ','))",
         "u",
         "t",
         {"a", "coalesce(b, ',')"},
         true,
         true},
        {"CREATE INDEX i ON t (a) REVERSE", "i", "t", {"a"}, false, false},
        {"CREATE INDEX \"Q\" ON \"T\" (a) WHERE a > (1)", "q", "T", {"a"}, false, false, "a > (1)"},
        {"CREATE UNIQUE INDEX u ON t USING btree (email) WHERE deleted_at IS NULL;",
         "u",
         "t",
         {"email"},
         true,
         false,
         "deleted_at IS NULL"},
        {"CREATE INDEX i ON t (a) INCLUDE (b) where b <> 'x WHERE y'",
         "i",
         "t",
         {"a"},
         false,
         false,
         "b <> 'x WHERE y'"},
    };
    for (const auto& c : cases) {
        const Result<CreateIndexStatement> s = parse_create_index(c.text);
        ASSERT_TRUE(s.ok()) << c.text << ": " << s.error();
        EXPECT_EQ(s->name, c.name) << c.text;
        EXPECT_EQ(s->table, c.table) << c.text;
        EXPECT_EQ(s->items, c.items) << c.text;
        EXPECT_EQ(s->unique, c.unique) << c.text;
        EXPECT_EQ(s->if_not_exists, c.if_not_exists) << c.text;
        EXPECT_EQ(s->predicate, c.predicate) << c.text;
    }
}

// The text an index record keeps reads back as the items and predicate it was made from.
TEST(IndexDefinition, KeepsThePredicateApartFromTheItems) {
    // The first where in the joined text lies inside a literal, so splitting there would cut the
    // second item in two.
    const std::string kept = index_definition_items({"a desc", "coalesce(b, ' where ')"}, "c > 1");
    const IndexDefinitionParts parts = split_index_definition(kept);
    EXPECT_EQ(parts.items, "a desc,coalesce(b, ' where ')");
    EXPECT_EQ(parts.predicate, "c > 1");
    const std::string plain = index_definition_items({"a"}, "");
    const IndexDefinitionParts whole = split_index_definition(plain);
    EXPECT_EQ(whole.items, "a");
    EXPECT_EQ(whole.predicate, "");
}

TEST(ParseCreateIndex, RefusesWhatItCannotCut) {
    // INDEXES must not pass for INDEX with a name after it. A missing list has its own message
    // when the text ends after the table, but after USING btree it counts as an empty list.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"CREATE INDEXES", "Bad CREATE INDEX syntax"},
        {"CREATE INDEX i t (a)", "Missing ON clause in CREATE INDEX"},
        {"CREATE INDEX i ON t", "Missing column list in CREATE INDEX"},
        {"CREATE INDEX i ON t ( )", "No columns specified for index"},
        {"CREATE INDEX i ON t USING btree", "No columns specified for index"},
    };
    for (const auto& c : cases) {
        const Result<CreateIndexStatement> s = parse_create_index(c.text);
        ASSERT_FALSE(s.ok()) << c.text;
        EXPECT_EQ(s.error(), c.message) << c.text;
    }
}

TEST(IndexItemColumn, StripsOrderWordsAndLeavesExpressionsOut) {
    // Order words are taken off only as separate words, which is why description keeps its first
    // four letters. An expression names no single column and gives no value.
    EXPECT_EQ(index_item_column("a desc nulls last"), "a");
    EXPECT_EQ(index_item_column("b asc nulls first"), "b");
    EXPECT_EQ(index_item_column("description"), "description");
    EXPECT_EQ(index_item_column("\"mixed\""), "mixed");
    EXPECT_EQ(index_item_column("lower(name)"), std::nullopt);
}

TEST(ParseBitmapIndex, KeepsTheWrittenColumnText) {
    // Unlike the plain index, the table name is lowered too, and the columns stay one string with
    // the blank after the comma instead of a list.
    const Result<BitmapIndexStatement> s =
        parse_bitmap_index("CREATE BITMAP INDEX B ON Orders (Status, Kind)");
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s->name, "b");
    EXPECT_EQ(s->table, "orders");
    EXPECT_EQ(s->column, "status, kind");
    EXPECT_EQ(parse_bitmap_index("CREATE BITMAP INDEX b Orders(x)").error(),
              "BITMAP INDEX: missing ON");
    EXPECT_EQ(parse_bitmap_index("CREATE BITMAP INDEX b ON Orders").error(),
              "BITMAP INDEX: missing columns");
}

}  // namespace
}  // namespace kivdb::test
