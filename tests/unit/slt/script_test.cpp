// Sqllogictest script parsing: record shapes, conditions, and the errors for malformed records.
#include "slt_runner/script.h"

#include <gtest/gtest.h>

namespace kivdb::test {
namespace {

// Parses text that should be valid. On an error the test is marked failed and an empty Script
// comes back, so callers must check the record count before indexing.
Script parse_ok(std::string_view text) {
    auto script = parse_script(text, "t.slt");
    EXPECT_TRUE(script.ok()) << (script.ok() ? "" : script.error());
    return script.ok() ? std::move(script).value() : Script{};
}

// One script holds each record shape. Blank lines end records, including one that holds only a
// carriage return, and repeated blank lines or a leading comment add no records.
TEST(SltScript, ParsesRecordsSeparatedByBlankLines) {
    const Script s = parse_ok(
        "# leading comment\n"
        "statement ok\n"
        "CREATE TABLE t(a INTEGER,\n"
        "  b TEXT)\n"
        "\r\n"
        "statement error   relation \"x\"  does not exist\n"
        "SELECT * FROM x\n"
        "\n"
        "\n"
        "hash-threshold 8\n"
        "\n"
        "query IT rowsort lbl\n"
        "SELECT a, b\n"
        "FROM t\n"
        "----\n"
        "1\tone\n"
        "2 two\n"
        "\n"
        "query R\n"
        "SELECT 1.5\n"
        "\n"
        "restart\n"
        "\n"
        "halt\n");
    // Must stop the test on a mismatch, because the checks below index records up to 6.
    ASSERT_EQ(s.records.size(), 7u);

    // std::get throws if the record holds another alternative, so this line also checks the
    // record's kind.
    const auto& create = std::get<StatementRecord>(s.records[0].body);
    EXPECT_EQ(s.records[0].line, 2u);
    EXPECT_FALSE(create.expect_error);
    // SQL lines are joined by line feeds with their indentation kept, and no line feed follows the
    // last one.
    EXPECT_EQ(create.sql, "CREATE TABLE t(a INTEGER,\n  b TEXT)");

    const auto& bad = std::get<StatementRecord>(s.records[1].body);
    EXPECT_EQ(s.records[1].line, 6u);
    EXPECT_TRUE(bad.expect_error);
    // The spaces before the fragment are dropped, but the doubled space inside it stays, because
    // the fragment is searched for in the error text.
    EXPECT_EQ(bad.error_fragment, "relation \"x\"  does not exist");

    EXPECT_EQ(std::get<HashThresholdRecord>(s.records[2].body).threshold, 8u);

    const auto& q = std::get<QueryRecord>(s.records[3].body);
    EXPECT_EQ(q.types, "IT");
    EXPECT_EQ(q.sort, SortMode::RowSort);
    EXPECT_EQ(q.label, "lbl");
    EXPECT_EQ(q.sql, "SELECT a, b\nFROM t");
    // Expected lines are stored raw, tab included; splitting them into cells is left to the
    // comparison, which knows the column count.
    EXPECT_EQ(q.expected_lines, (std::vector<std::string>{"1\tone", "2 two"}));
    EXPECT_FALSE(q.expected_hash);

    // A query without a "----" line is accepted and expects no rows.
    const auto& no_rows = std::get<QueryRecord>(s.records[4].body);
    EXPECT_EQ(no_rows.sort, SortMode::NoSort);
    EXPECT_TRUE(no_rows.expected_lines.empty());

    EXPECT_TRUE(std::holds_alternative<RestartRecord>(s.records[5].body));
    EXPECT_TRUE(std::holds_alternative<HaltRecord>(s.records[6].body));
}

// A result line of the form "<count> values hashing to <md5>" becomes a hash expectation. In a
// query line, the word after the types is a sort mode if it names one, otherwise the label.
TEST(SltScript, RecognisesHashLinesAndLabelsWithoutSortMode) {
    const Script s = parse_ok(
        "query III valuesort\nSELECT 1\n----\n30 values hashing to "
        "3c13dee48d9356ae19af2515e05e6b54\n"
        "\nquery I mylabel\nSELECT 1\n----\n1\n");
    const auto& hashed = std::get<QueryRecord>(s.records[0].body);
    EXPECT_EQ(hashed.sort, SortMode::ValueSort);
    ASSERT_TRUE(hashed.expected_hash);
    EXPECT_EQ(hashed.expected_hash->value_count, 30u);
    EXPECT_EQ(hashed.expected_hash->md5, "3c13dee48d9356ae19af2515e05e6b54");

    const auto& labelled = std::get<QueryRecord>(s.records[1].body);
    EXPECT_EQ(labelled.sort, SortMode::NoSort);
    EXPECT_EQ(labelled.label, "mylabel");
    EXPECT_FALSE(labelled.expected_hash);
}

// All conditions before a record must hold. The first record runs on qorkivdb only: mysql is
// refused by both of its conditions, postgresql by the onlyif alone. Conditions also govern
// control records such as halt, and a trailing "#" comment is not part of the engine name.
TEST(SltScript, ConditionsDecideWhereARecordRuns) {
    const Script s = parse_ok(
        "skipif mysql\nonlyif qorkivdb\nstatement ok\nSELECT 1\n\n"
        "onlyif postgresql\nhalt\n\n"
        "skipif qorkivdb # not here\nquery I\nSELECT 2\n");
    ASSERT_EQ(s.records.size(), 3u);
    EXPECT_TRUE(applies_to(s.records[0], "qorkivdb"));
    EXPECT_FALSE(applies_to(s.records[0], "mysql"));
    EXPECT_FALSE(applies_to(s.records[0], "postgresql"));
    EXPECT_TRUE(applies_to(s.records[1], "postgresql"));
    EXPECT_FALSE(applies_to(s.records[1], "qorkivdb"));
    EXPECT_FALSE(applies_to(s.records[2], "qorkivdb"));
    EXPECT_TRUE(applies_to(s.records[2], "postgresql"));
}

// The tag line leaves the SQL, wherever it stands among the SQL lines.
TEST(SltScript, TagLinesNameTheExpectedTag) {
    // The tag line sits in the middle of the SQL, then before it with extra spaces, and last as a
    // comment at the end of an SQL line. Only a line of its own counts, so the last record has no
    // tag.
    const auto script = parse_script(
        "query T nosort\nSELECT *\n-- tag: V$AQ_QUEUES\nFROM v$aq_queues\n----\nx\n\n"
        "statement ok\n  -- tag:  DROP TABLE \nDROP TABLE t\n\nstatement ok\nSELECT 1 -- tag: X\n",
        "t.slt");
    ASSERT_TRUE(script.ok()) << script.error();
    const auto& query = std::get<QueryRecord>(script->records[0].body);
    // The SQL closes up around the removed tag line, leaving no blank line behind.
    EXPECT_EQ(query.sql, "SELECT *\nFROM v$aq_queues");
    EXPECT_EQ(query.tag, "V$AQ_QUEUES");
    EXPECT_EQ(std::get<StatementRecord>(script->records[1].body).tag, "DROP TABLE");
    EXPECT_EQ(std::get<StatementRecord>(script->records[1].body).sql, "DROP TABLE t");
    EXPECT_EQ(std::get<StatementRecord>(script->records[2].body).tag, "");
}

TEST(SltScript, MalformedRecordsNameTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"statement ok\nSELECT 1\n\nstatment ok\nSELECT 1\n",
         "t.slt:4: unknown directive 'statment'"},
        {"statement maybe\nSELECT 1\n", "t.slt:1: expected 'statement ok' or 'statement error'"},
        {"statement ok\n", "t.slt:1: statement without SQL"},
        {"query IX\nSELECT 1\n", "t.slt:1: column types must be I, R or T letters, got 'IX'"},
        {"query I rowsort label extra\nSELECT 1\n", "t.slt:1: too many words after 'query'"},
        {"query\nSELECT 1\n", "t.slt:1: query without column types"},
        {"query I\n----\n1\n", "t.slt:1: query without SQL"},
        {"hash-threshold many\n", "t.slt:1: expected 'hash-threshold <count>'"},
        {"skipif\nstatement ok\nSELECT 1\n", "t.slt:1: expected an engine name after 'skipif'"},
        {"skipif x\n\nstatement ok\nSELECT 1\n", "t.slt:2: condition without a record"},
        {"onlyif x\n", "t.slt:1: condition without a record"},
        {"statement ok\n-- tag: A\n", "t.slt:1: statement without SQL"},
        {"query T\nSELECT 1\n-- tag:\n", "t.slt:1: tag line without a tag"},
        {"statement ok\nSELECT 1\n-- tag: A\n-- tag: B\n", "t.slt:1: more than one tag line"},
    };
    for (const Case& c : cases) {
        const auto script = parse_script(c.text, "t.slt");
        // error() may be read only after a failed parse, so a text that is wrongly accepted ends
        // the test here, and the message shows which one it was.
        ASSERT_FALSE(script.ok()) << c.text;
        EXPECT_EQ(script.error(), c.error) << c.text;
    }
}

}  // namespace
}  // namespace kivdb::test
