// Reading dump text: lines, statement gathering, the two splitters and name cleaning.
#include "migration/dump_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivdb::test {
namespace {

using Words = std::vector<std::string>;

TEST(DumpText, LinesDropTheirCarriageReturnAndKeepAnUnterminatedLast) {
    // A carriage return is dropped just before a line feed; the one between b and c is part of its
    // line.
    const DumpLines lines("a\r\n\r\nb\rc\nlast");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "a");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "b\rc");
    EXPECT_EQ(lines[3], "last");
    EXPECT_EQ(DumpLines("").size(), 0u);
    // A final line feed ends the last line and does not open an empty one after it.
    EXPECT_EQ(DumpLines("x\n").size(), 1u);
}

TEST(DumpText, SkippableLinesByDialect) {
    const DumpLines lines("  \n-- note;\n-\n/*!40101 SET x */;\n--\n");
    EXPECT_TRUE(lines.skippable(0, DumpDialect::Postgres));
    EXPECT_TRUE(lines.skippable(1, DumpDialect::Postgres));
    EXPECT_FALSE(lines.skippable(2, DumpDialect::Postgres));  // one character is a statement
    EXPECT_FALSE(lines.skippable(3, DumpDialect::Postgres));
    EXPECT_TRUE(lines.skippable(3, DumpDialect::Mysql));
    EXPECT_TRUE(lines.skippable(4, DumpDialect::Mysql));
}

TEST(DumpText, GatheringStopsByItsRule) {
    const DumpLines lines("CREATE TABLE t (\n  a text -- x;\n);  \nnext");
    std::size_t index = 0;
    // The separator follows each line taken, the last one included, hence the blank at the end of
    // the result.
    EXPECT_EQ(lines.gather(index, ' ', EndRule::HoldsSemicolon),
              "CREATE TABLE t (   a text -- x; ");
    // The index is left on the first line not taken, so a caller can go on from there.
    EXPECT_EQ(index, 2u);
    index = 0;
    // A comment's semicolon ends a statement like any other.
    EXPECT_EQ(lines.gather(index, '\n', EndRule::EndsWithSemicolon),
              "CREATE TABLE t (\n  a text -- x;\n");
    EXPECT_EQ(index, 2u);
    index = 2;
    // Blanks after the semicolon do not hide it: this line still ends the statement, and "next" is
    // not taken.
    EXPECT_EQ(lines.gather(index, '\n', EndRule::EndsWithSemicolon), ");  \n");
    // No line ever ends it: every remaining line goes.
    const DumpLines open("SELECT 1\nfrom x\nwhere y");
    index = 0;
    open.skip_statement(index);
    // The index stops at the number of lines, so a loop over the lines ends instead of reading
    // past them.
    EXPECT_EQ(index, 3u);
}

TEST(DumpText, QuotedGatheringKeepsLineBreaksAndSemicolonsInsideValues) {
    // The first line ends in a semicolon, but the quote opened before a is still open there, so
    // gathering goes on to the second line.
    const DumpLines pg("INSERT INTO t VALUES ('a;\nb', 'it''s;');\nINSERT INTO t VALUES (2);");
    std::size_t index = 0;
    EXPECT_EQ(pg.gather_quoted(index, DumpDialect::Postgres),
              "INSERT INTO t VALUES ('a;\nb', 'it''s;');\n");
    EXPECT_EQ(index, 2u);
    // In MySQL a backslash escapes the quote after it, so the first value is x';  and the
    // semicolon belongs to it. The dialect argument is what makes the reader see it that way.
    const DumpLines my("INSERT INTO t VALUES ('x\\';',\n'y');");
    index = 0;
    EXPECT_EQ(my.gather_quoted(index, DumpDialect::Mysql),
              "INSERT INTO t VALUES ('x\\';',\n'y');\n");
    EXPECT_EQ(index, 2u);
}

// Commas split outside parentheses and single quotes. Double quotes do not protect them, so "c,d"
// comes apart. An empty piece in the middle is kept, while one after the last comma is not.
TEST(DumpText, SplitColumnDefinitions) {
    const struct {
        const char* text;
        Words pieces;
    } cases[] = {
        {"a, 'x,y', f(1, 2)", {"a", "'x,y'", "f(1, 2)"}},
        {"a,,b,", {"a", "", "b"}},
        {"n numeric(10,2) DEFAULT 'it''s, ok', \"c,d\" int",
         {"n numeric(10,2) DEFAULT 'it''s, ok'", "\"c", "d\" int"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_column_defs(c.text), c.pieces) << c.text;
}

// The quoting rule is the reverse of the comma splitter's: double quotes and backticks hold a word
// together, single quotes do not, so 'a b' becomes two words. A parenthesis inside a quoted name
// does not count towards the depth.
TEST(DumpText, SplitDefinitionWords) {
    const struct {
        const char* text;
        Words words;
    } cases[] = {
        {"id integer DEFAULT nextval('s'::regclass) NOT NULL",
         {"id", "integer", "DEFAULT", "nextval('s'::regclass)", "NOT", "NULL"}},
        {"  name\t\tvarchar(20)", {"name", "varchar(20)"}},
        {"n numeric(10, 2) NOT NULL", {"n", "numeric(10, 2)", "NOT", "NULL"}},
        {"d text DEFAULT 'a b'", {"d", "text", "DEFAULT", "'a", "b'"}},
        {"x) y z", {"x) y z"}},  // below depth 0 no word ends
        {"\"a \"\" (b\" text", {"\"a \"\" (b\"", "text"}},
        {"`a b` int", {"`a b`", "int"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_definition_words(c.text), c.words) << c.text;
}

TEST(DumpText, IdentifiersAndNames) {
    EXPECT_EQ(unquote_pg_identifier(" \"Order\" "), "Order");
    // Quotes are removed as a pair, so a lone one stays as it is.
    EXPECT_EQ(unquote_pg_identifier("\""), "\"");
    EXPECT_EQ(unquote_pg_identifier("\"\""), "");
    // Only the outer backticks go; a doubled one inside is not reduced to one.
    EXPECT_EQ(unquote_mysql_identifier("`a``b`"), "a``b");
    EXPECT_EQ(pg_object_name("public.users"), "users");
    // The schema is dropped and the name lowercased even when it was quoted, so names that differ
    // in case alone become the same.
    EXPECT_EQ(pg_object_name("public.\"Users\""), "users");
    EXPECT_EQ(pg_object_name("\"ÄRGER\""), "ärger");
    // The MySQL version does not split at the dot: it strips the first and last backtick and
    // lowercases what is left, schema included.
    EXPECT_EQ(mysql_object_name("`db`.`T`"), "db`.`t");
    EXPECT_EQ(scan_name("  public.t(a int)", NameEnd::ParenOrSpace), "public.t");
    EXPECT_EQ(scan_name("s;", NameEnd::SpaceOrSemicolon), "s");
    EXPECT_EQ(scan_name("public.\"Mixed (Case)\" (a int)", NameEnd::ParenOrSpace),
              "public.\"Mixed (Case)\"");
    // With no closing backtick the name runs to the end of the text.
    EXPECT_EQ(scan_name("`open name", NameEnd::ParenOrSpace), "`open name");
    EXPECT_EQ(scan_name("t(x) ADD", NameEnd::Space), "t(x)");
    EXPECT_EQ(drop_if_not_exists("if not exists  t ("), "t (");
    EXPECT_EQ(parse_pg_name_list("a, \"B\",,c"), (Words{"a", "b", "", "c"}));
    EXPECT_EQ(parse_mysql_name_list("`A`,b"), (Words{"a", "b"}));
    // Unlike the two list readers above, this one drops empty names, quoted or not.
    EXPECT_EQ(parse_copy_column_list("a, ,\"\", b"), (Words{"a", "b"}));
}

TEST(DumpText, OneStatementTexts) {
    // Semicolons in quotes, in dollar quotes and in comments do not separate statements, and extra
    // ones at the end start nothing new.
    EXPECT_TRUE(holds_one_statement("INSERT INTO t VALUES ('a;b', \"c;\");;"));
    EXPECT_TRUE(holds_one_statement("INSERT INTO t VALUES ($$;$$) -- ;"));
    EXPECT_FALSE(holds_one_statement("INSERT INTO t VALUES (1); DROP TABLE t"));
    // A MySQL-escaped quote ends the literal for SQL, and what follows would run.
    EXPECT_FALSE(holds_one_statement("INSERT INTO t VALUES ('x\\'); DROP TABLE t; --')"));
}

}  // namespace
}  // namespace kivdb::test
