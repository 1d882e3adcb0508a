// Bundles: the INSERT built from a good one, and each way a bad one is refused.
#include "kivpump/bundle_format.h"

#include <gtest/gtest.h>

#include <vector>

#include "kivpump/bundle_ingest.h"
#include "kivpump_fixtures.h"

namespace kivdb::test {
namespace {

using qorkiv::bundle_to_insert;

TEST(BundleFormat, RowsBecomeOneInsertWithQuotedNamesAndLiterals) {
    BundleSpec spec;
    // The three rows cover a quote inside a value, an absent value and an empty one. Absent and
    // empty must stay apart: the first becomes NULL, the second ''.
    spec.rows = {{"1", "O'Brien"}, {"2", std::nullopt}, {"3", ""}};
    const auto insert = bundle_to_insert(bundle(spec));
    ASSERT_TRUE(insert) << insert.error();
    EXPECT_EQ(insert->rows, 3u);
    EXPECT_EQ(insert->sql,
              "INSERT INTO \"people\" (\"id\", \"name\") VALUES ('1', 'O''Brien'), ('2', NULL), "
              "('3', '')");
}

TEST(BundleFormat, NamesCannotAddSql) {
    BundleSpec spec;
    // The quote after t would end the identifier if it were copied as it is, and the rest would
    // run as SQL. Doubling it keeps the whole name inside one quoted identifier, as the expected
    // text shows.
    spec.table = "t\" (a) VALUES (1); DROP TABLE u; --";
    spec.columns = {"a\"b"};
    spec.rows = {{"x"}};
    const auto insert = bundle_to_insert(bundle(spec));
    ASSERT_TRUE(insert) << insert.error();
    EXPECT_EQ(insert->sql,
              "INSERT INTO \"t\"\" (a) VALUES (1); DROP TABLE u; --\" (\"a\"\"b\") VALUES ('x')");
}

TEST(BundleFormat, EmptyDataSectionIsNotChecksummed) {
    BundleSpec spec;
    std::string bytes = bundle(spec);
    // Byte 24 is the first of the header's CRC field: 4 for the magic, 2 + 2 for version and
    // flags, 4 + 4 for row count and table hash, 2 + 2 for the name length and column count, and 4
    // more before the CRC.
    bytes[24] ^= 0x55;  // a CRC that no empty section has
    const auto insert = bundle_to_insert(bytes);
    ASSERT_TRUE(insert) << insert.error();
    EXPECT_EQ(insert->rows, 0u);
    // A bundle without rows is a success with empty SQL, so a caller has to look at the row count
    // or the text before running anything.
    EXPECT_TRUE(insert->sql.empty());
}

TEST(BundleFormat, Refusals) {
    BundleSpec good;
    good.rows = {{"1", "a"}, {"2", "b"}};
    const std::string bytes = bundle(good);

    BundleSpec no_schema = good;
    no_schema.flags = 0;
    BundleSpec version2 = good;
    version2.version = 2;
    BundleSpec more_rows = good;
    // The header promises 3 rows and the data holds 2. Rows are counted from 0, so the reader runs
    // out at row 2, col 0.
    more_rows.row_count = 3;
    BundleSpec bad_table = good;
    // The byte 0xff can't occur in UTF-8 at all, while the 0xc3 used for the column below starts a
    // two-byte character that never ends.
    bad_table.table = "t\xff";
    BundleSpec bad_column = good;
    bad_column.columns = {"id", "n\xc3"};
    BundleSpec no_columns;
    no_columns.columns = {};
    // Rows without columns take no bytes, so reading them would never reach the end of the data.
    // With a count of four billion, the bundle has to be refused before a loop over its rows
    // starts.
    no_columns.row_count = 4000000000u;

    std::string wrong_magic = bytes;
    wrong_magic[3] = 'X';
    std::string bad_crc = bytes;
    // The last byte belongs to the data section, the part the CRC covers. The same flip in a name
    // would not be noticed by the checksum.
    bad_crc.back() ^= 1;
    std::string long_name = bytes.substr(0, 28);
    // Byte 17 is the low half of the big-endian table name length at offset 16. The copy ends with
    // the 28-byte header, so a name of 100 bytes has nothing behind it.
    long_name[17] = 100;  // the name would run past the end
    std::string overflow_data = bundle_data(good);
    // Column 0 takes 4 length bytes and the single character 1, so column 1's length starts at
    // offset 5 and its low byte is at 8. The first 9 bytes are then passed to bundle(), which
    // computes a matching CRC, so the fault reaches the parser instead of the checksum.
    overflow_data[4 + 1 + 3] = 9;  // row 0, col 1 claims 9 bytes; far fewer follow
    BundleSpec overflow = good;
    overflow.rows = {{"1", "a"}};

    // The cut at 28 + 6 + 4 passes the header and the name people, then stops inside the first
    // column record: that takes 1 + 2 + 2 bytes for id, and one is missing. Cuts in header and
    // schema share the too-short message, while a cut in the rows is a parse error with its
    // position.
    const struct {
        std::string bytes;
        const char* error;
    } cases[] = {
        {bytes.substr(0, 27), "Bundle too short (< 28 bytes)"},
        {long_name, "Bundle too short (< 28 bytes)"},
        {bundle(good).substr(0, 28 + 6 + 4), "Bundle too short (< 28 bytes)"},  // schema cut
        {wrong_magic, "Invalid KIVB magic"},
        {bundle(version2), "Unsupported bundle version"},
        {bundle(no_schema), "Bundle missing required schema section"},
        {bad_crc, "Checksum mismatch"},
        {bundle(bad_table), "Bundle parse error: Invalid table name UTF-8"},
        {bundle(bad_column), "Bundle parse error: Invalid column name UTF-8"},
        {bundle(more_rows), "Bundle parse error: Truncated at row 2 col 0"},
        {bundle(overflow, overflow_data.substr(0, 9)),
         "Bundle parse error: Value overflow at row 0 col 1"},
        {bundle(no_columns), "Bundle parse error: rows without columns"},
    };
    for (const auto& c : cases) {
        const auto insert = bundle_to_insert(c.bytes);
        ASSERT_FALSE(insert) << c.error;
        EXPECT_EQ(insert.error(), c.error);
    }
}

TEST(BundleFormat, ValuesThatAreNoUtf8TextAreRefused) {
    BundleSpec spec;
    spec.columns = {"name"};
    // The string with a zero byte is built with an explicit length of 3, since a plain literal
    // would end at that byte. The valid value in row 0 shows that the reported position is that of
    // the faulty value.
    const struct {
        std::vector<std::vector<std::optional<std::string>>> rows;
        std::string error;
    } cases[] = {
        {{{std::string("a\xff")}},
         "Bundle parse error: invalid byte sequence for encoding \"UTF8\": 0xff at row 0 col 0"},
        {{{"ok"}, {std::string("a\0b", 3)}},
         "Bundle parse error: invalid byte sequence for encoding \"UTF8\": 0x00 at row 1 col 0"},
    };
    for (const auto& c : cases) {
        spec.rows = c.rows;
        const auto refused = bundle_to_insert(bundle(spec));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), c.error);
    }
}

TEST(BundleIngest, DoorAnswersAndWhatReachesTheEngine) {
    std::vector<std::string> ran;
    // The runner stands in for the engine and records what it is given. It holds a reference to
    // ran, so the vector has to outlive it.
    const qorkiv::SessionStatementRunner run = [&ran](std::string_view sql) {
        ran.emplace_back(sql);
        return QueryResult::command("INSERT 0 1", 1);
    };
    BundleSpec spec;
    spec.rows = {{"1", "a"}};
    std::string bad_magic = bundle(spec);
    bad_magic[0] = 'k';
    const struct {
        std::string bytes;
        bool enabled;
        bool refused;
        const char* answer;
    } cases[] = {
        {bundle(spec), false, true, "KIVBUNDLE DISABLED"},
        {bad_magic, true, true, "KIVBUNDLE ERROR: Invalid KIVB magic"},
        {bundle(BundleSpec{}), true, false, "INSERT 0 0"},
        {bundle(spec), true, false, "INSERT 0 1"},
    };
    // All four bundles go through the same runner. A refusal carries the answer in the result's
    // message with state XX000, whereas an empty bundle succeeds with INSERT 0 0 without a call to
    // the runner.
    for (const auto& c : cases) {
        const qorkiv::BundleOutcome outcome = qorkiv::ingest_bundle(c.bytes, c.enabled, run);
        EXPECT_EQ(outcome.refused, c.refused) << c.answer;
        EXPECT_EQ(outcome.result.message, c.answer);
        EXPECT_EQ(outcome.result.sqlstate, c.refused ? "XX000" : "");
    }
    ASSERT_EQ(ran.size(), 1u);  // only the bundle with a row reached the engine
    EXPECT_EQ(ran[0], "INSERT INTO \"people\" (\"id\", \"name\") VALUES ('1', 'a')");
}

}  // namespace
}  // namespace kivdb::test
