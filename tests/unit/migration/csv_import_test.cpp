// CSV text into a plan: header names, guessed column types and one INSERT per row.
#include "migration/csv_import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dump_fixtures.h"
#include "migration/migration.h"

namespace kivdb::test {
namespace {

using Texts = std::vector<std::string>;

// The text mixes CRLF with LF and has an empty line under the header, which yields no row. No
// header is called id, so the table gets an id SERIAL of its own, and the INSERTs leave it out so
// that the engine numbers the rows. Blanks after a comma are trimmed: " 31" still makes age an
// INTEGER, and Bo's empty age neither changes that type nor becomes an empty string.
TEST(CsvImport, HeaderTypesAndRows) {
    // Format 2 reaches the CSV reader, as does the 7 used further down.
    const MigrationPlan plan = parse_migration(
        2, "Name, Age, Joined\r\n\nAnn, 31, 2024-01-15\n\"Bo, \"\"B\"\"\",,2024-02-01\n");
    EXPECT_EQ(sql_of(plan),
              (Texts{"CREATE TABLE IF NOT EXISTS imported_data (id SERIAL, name TEXT, age "
                     "INTEGER, joined DATE)",
                     "INSERT INTO imported_data (name, age, joined) VALUES ('Ann', 31, "
                     "'2024-01-15')",
                     "INSERT INTO imported_data (name, age, joined) VALUES ('Bo, \"B\"', NULL, "
                     "'2024-02-01')"}));
    EXPECT_EQ(plan.data_rows, 2u);
    EXPECT_EQ(plan.ignored, 0u);
    ASSERT_EQ(plan.tables.size(), 1u);
    EXPECT_EQ(plan.tables[0].name, "imported_data");
    // The added id is not among the plan's columns: the CREATE TABLE defines four, the plan lists
    // three.
    EXPECT_EQ(plan.tables[0].columns.size(), 3u);
    EXPECT_EQ(plan.statements[1].table, "imported_data");
}

// A column's type must fit each of its non-empty fields. 1 and 2.5 widen total to NUMERIC, yes,
// false and t stay BOOLEAN, while yes next to 0 agrees on nothing narrower than TEXT. A column
// with no values at all is TEXT too. The ID header takes the place of the added SERIAL and becomes
// the primary key.
TEST(CsvImport, ColumnTypesMergeAcrossRows) {
    const MigrationPlan plan = import_csv_actions(
        "ID,Total,mixed,flag,yn,empty,ts,Unit Price ($),!!!,extra\n"
        "1,1,1,yes,yes,,2024-01-02T03:04:05,nan,x\n"
        "2,2.5,abc,false,0,,2024-01-02 03:04:05Z,1e2\n"
        "3,,O'Neil,t\n",
        "sales");
    // One CREATE TABLE and three rows; the count is asserted because the checks below index into
    // the list.
    const Texts sql = sql_of(plan);
    ASSERT_EQ(sql.size(), 4u);
    EXPECT_EQ(sql[0],
              "CREATE TABLE IF NOT EXISTS sales (id INTEGER PRIMARY KEY, total NUMERIC, mixed "
              "TEXT, flag BOOLEAN, yn TEXT, empty TEXT, ts TIMESTAMP, unit_price_ NUMERIC, extra "
              "TEXT)");
    const std::string head =
        "INSERT INTO sales (id, total, mixed, flag, yn, empty, ts, unit_price_, extra) VALUES ";
    // The punctuation-only header is dropped, so the fields after it shift left; nan reads as a
    // number for the type but goes in as NULL, as SQL has no bare nan.
    EXPECT_EQ(sql[1], head + "(1, 1, '1', TRUE, 'yes', NULL, '2024-01-02T03:04:05', NULL, 'x')");
    // This row has eight fields for the nine kept columns, so extra is filled with NULL. The 0 is
    // quoted because its column ended up as TEXT.
    EXPECT_EQ(sql[2],
              head + "(2, 2.5, 'abc', FALSE, '0', NULL, '2024-01-02 03:04:05Z', 1e2, NULL)");
    EXPECT_EQ(sql[3], head + "(3, NULL, 'O''Neil', TRUE, NULL, NULL, NULL, NULL, NULL)");
}

// Lines of blanks do not count as data, so the second case is as short as the empty text. In the
// third, both headers clean to nothing and no column is left to import into.
TEST(CsvImport, UnusableTextsGiveOneWarning) {
    const struct {
        const char* csv;
        std::string_view warning;
    } cases[] = {
        {"", kCsvTooShortWarning},
        {"a,b\n\n   \n", kCsvTooShortWarning},
        {"!!,??\n1,2", kCsvNoHeadersWarning},
    };
    for (const auto& c : cases) {
        const MigrationPlan plan = parse_migration(7, c.csv);
        EXPECT_TRUE(plan.statements.empty()) << c.csv;
        EXPECT_TRUE(plan.tables.empty()) << c.csv;
        EXPECT_EQ(plan.warnings, Texts{std::string(c.warning)}) << c.csv;
        EXPECT_EQ(plan.data_rows, 0u);
    }
}

// The quote inside the table name is doubled, which keeps the rest of that name within the
// identifier. Letters outside ASCII survive header cleaning, and select needs quotes as a keyword.
TEST(CsvImport, NamesFromTheCallerAndTheHeaderAreQuoted) {
    const MigrationPlan plan = import_csv_actions("Größe,select\n1,2", "my table\"; --");
    EXPECT_EQ(sql_of(plan),
              (Texts{"CREATE TABLE IF NOT EXISTS \"my table\"\"; --\" (id SERIAL, \"größe\" "
                     "INTEGER, \"select\" INTEGER)",
                     "INSERT INTO \"my table\"\"; --\" (\"größe\", \"select\") VALUES (1, 2)"}));
    // The action carries the bare table name; quoting is applied to the SQL text alone.
    EXPECT_EQ(plan.statements[0].table, "my table\"; --");
}

// A quoted field may hold line breaks; only an empty field is NULL.
TEST(CsvImport, QuotedLineBreaksAndNullSpellings) {
    // The CRLF between the quotes belongs to the value, while the others end a record. Unlike in
    // COPY data, \N is plain text here.
    const MigrationPlan plan =
        import_csv_actions("id,name,note\r\n1,\"two\r\nlines\",x\r\n2,NULL,\\N\r\n3,,null\r\n", "p");
    EXPECT_EQ(sql_of(plan),
              (Texts{"CREATE TABLE IF NOT EXISTS p (id INTEGER PRIMARY KEY, name TEXT, note TEXT)",
                     "INSERT INTO p (id, name, note) VALUES (1, 'two\r\nlines', 'x')",
                     "INSERT INTO p (id, name, note) VALUES (2, 'NULL', '\\N')",
                     "INSERT INTO p (id, name, note) VALUES (3, NULL, 'null')"}));
}

TEST(CsvImport, SplitAndCleanHeaders) {
    // Text after a closing quote joins the same field, so "d""e"x reads as d"ex, and the two final
    // commas leave two empty fields.
    EXPECT_EQ(split_csv_line("a,\"b,c\",\"d\"\"e\"x,,"), (Texts{"a", "b,c", "d\"ex", "", ""}));
    EXPECT_EQ(split_csv_line(""), Texts{""});
    // A quote in mid-field opens quoting as well, and as it never closes, the comma after it is
    // part of the value.
    EXPECT_EQ(split_csv_line("ab\"c,d"), Texts{"abc,d"});
    // Trimmed and lowercased, with the inner blank as an underscore and the ($) dropped, which
    // leaves the underscore at the end.
    EXPECT_EQ(clean_csv_header(" Unit Price ($) "), "unit_price_");
    EXPECT_EQ(clean_csv_header("--"), "");
}

}  // namespace
}  // namespace kivdb::test
