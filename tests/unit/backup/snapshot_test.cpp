// The snapshot file: its bytes, and a reader that checks everything before it returns anything.
#include "backup/snapshot.h"

#include <gtest/gtest.h>

#include <string>

#include "persistence/byte_order.h"
#include "persistence/crc32.h"

namespace kivdb::test {
namespace {

// Pins the snapshot format from both sides: hand-built bytes are compared with what
// encode_snapshot writes, or given to decode_snapshot to see which tables, rows or error come
// back. The shared store mixes live and dead rows with a dropped table, so what a snapshot leaves
// out is checked as well as what it keeps. A file is a header, a table count, each table with its
// columns and rows, and a CRC trailer. Edited bodies go through with_crc when a check behind the
// checksum is the one under test.
TableStore one_table_store() {
    TableStore store;
    TableDef table;
    table.name = "t";
    ColumnDef id;
    id.name = "id";
    id.value_type = ValueType::Serial;
    id.constraint_kind = ConstraintKind::PrimaryKey;
    id.nullable = false;
    id.defined = true;
    ColumnDef note;
    note.name = "note";
    note.defined = true;
    ColumnDef price;
    price.name = "price";
    price.value_type = ValueType::Numeric;
    price.numeric_modifier = NumericModifier{12, 4};
    price.defined = true;
    table.columns = {id, note, price};
    store.tables.push_back(table);
    // Entry i of rows belongs to entry i of tables. The dead middle row carries id 8, above the
    // live 7, so a dead row leaking into a file would change the serial read back. The last price
    // has 29 digits, too many for a 64-bit integer.
    store.rows.push_back(
        {RowSlot{{Value::bigint(7), Value::text_value("it's"),
                  parse_value("-1.2345", ValueType::Numeric)},
                 true},
         RowSlot{{Value::bigint(8), Value::null()}, false},
         RowSlot{{Value::bigint(3), Value::null(),
                  parse_value("12345678901234567890.123456789", ValueType::Numeric)},
                 true}});
    // A dropped table keeps its slot, so it gets an empty row list to hold the two vectors at the
    // same length.
    TableDef dropped;
    dropped.live = false;
    store.tables.push_back(dropped);
    store.rows.emplace_back();
    return store;
}

// Recomputes the trailer after an edit, so the reader's other checks are reached.
std::string with_crc(std::string body) {
    // The CRC is computed as an argument, before put_le appends anything, so it covers the body
    // and not the trailer.
    put_le<std::uint32_t>(body, wal_crc32(body));
    return body;
}

// Strips the four CRC bytes so that the rest can be edited and sealed again; the file must be at
// least that long.
std::string body_of(const std::string& file) { return file.substr(0, file.size() - 4); }

TEST(Snapshot, EmptyStoreIsHeaderAndChecksum) {
    // The eight bytes all differ, so a wrong byte order would show: little-endian writes 08 first
    // and 01 last.
    auto snapshot = encode_snapshot(TableStore{}, 0x0102030405060708);
    ASSERT_TRUE(snapshot.ok()) << snapshot.error();
    // The explicit length keeps the zero bytes; without it the string would end at the first one.
    std::string expected("VLBAK\x04\x00\x00", 8);
    expected += std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8);
    expected += std::string(4, '\0');
    EXPECT_EQ(snapshot->bytes, with_crc(expected));
    // Magic, version and padding take 8 bytes, the number 8, the table count 4 and the CRC 4.
    EXPECT_EQ(snapshot->bytes.size(), 24u);
}

TEST(Snapshot, WritesLiveTablesAndRowsFieldByField) {
    auto snapshot = encode_snapshot(one_table_store(), 0);
    ASSERT_TRUE(snapshot.ok()) << snapshot.error();
    // The dropped table and the dead row are left out of the counts too.
    EXPECT_EQ(snapshot->tables, 1u);
    EXPECT_EQ(snapshot->rows, 2u);
    std::string body("VLBAK\x04\x00\x00", 8);
    put_le<std::uint64_t>(body, 0);
    put_le<std::uint32_t>(body, 1);
    // A name is one length byte followed by its characters, which limits it to 255 bytes.
    body += std::string("\x01t", 2);
    put_le<std::uint32_t>(body, 3);
    // Each column: name, type, constraint, nullable, then the declared NUMERIC precision and
    // scale (0 and 0 when none is declared) and the array element type (TEXT when none).
    auto column = [&](std::string_view head, std::int32_t precision, std::int32_t scale) {
        body += head;
        put_le<std::int32_t>(body, precision);
        put_le<std::int32_t>(body, scale);
        body.push_back(static_cast<char>(ValueType::Text));
    };
    // After the name come the codes: 5 for Serial, 3 for PrimaryKey, and 0 because the column is
    // not nullable.
    column(std::string_view("\x02id\x05\x03\x00", 6), 0, 0);
    column(std::string_view("\x04note\x04\x00\x01", 8), 0, 0);
    column(std::string_view("\x05price\x08\x00\x01", 9), 12, 4);
    put_le<std::uint32_t>(body, 2);
    // Each cell has 22 fixed bytes before its text: null flag 1, tag 1, integer 8, double 8, scale
    // 2 and text length 2. A null cell writes them all as well.
    auto cell = [&](bool null, ValueType tag, std::int64_t i, std::uint16_t scale,
                    std::string_view text) {
        body.push_back(null ? 1 : 0);
        body.push_back(static_cast<char>(tag));
        put_le<std::int64_t>(body, i);
        put_f64(body, 0.0);
        put_le<std::uint16_t>(body, scale);
        put_le<std::uint16_t>(body, static_cast<std::uint16_t>(text.size()));
        body += text;
    };
    // The tag is the value's own type, so a cell of the Serial column is written as BigInt.
    cell(false, ValueType::BigInt, 7, 0, "");
    cell(false, ValueType::Text, 0, 0, "it's");
    // -1.2345 is stored as the integer -12345 at scale 4.
    cell(false, ValueType::Numeric, -12345, 4, "");
    cell(false, ValueType::BigInt, 3, 0, "");
    cell(true, ValueType::Text, 0, 0, "");
    // Too large for the integer field, so the digits travel as text and the integer stays 0, with
    // the scale still recorded as 9.
    cell(false, ValueType::Numeric, 0, 9, "12345678901234567890.123456789");
    EXPECT_EQ(snapshot->bytes, with_crc(body));
}

// A version 1 file held NUMERIC cells as hundredths, no scale and no declared modifier: they
// read back as the same values at scale 2. It held a JSONB column under JSON's code: that reads
// back as a JSON column with its text as stored.
TEST(Snapshot, ReadsHundredthsAndJsonOfVersionOne) {
    std::string body("VLBAK\x01\x00\x00", 8);
    put_le<std::uint64_t>(body, 0);
    put_le<std::uint32_t>(body, 1);
    body += std::string("\x01m", 2);
    put_le<std::uint32_t>(body, 3);
    // Columns of this version stop at the nullable byte: no precision, scale or element type
    // follows.
    body += std::string("\x01n\x08\x00\x01", 5);
    body += std::string("\x01t\x04\x00\x01", 5);
    body += std::string("\x01j\x0e\x00\x01", 5);
    put_le<std::uint32_t>(body, 1);
    auto cell = [&](ValueType tag, std::int64_t i, std::string_view text) {
        body.push_back(0);
        body.push_back(static_cast<char>(tag));
        put_le<std::int64_t>(body, i);
        put_f64(body, 0.0);
        put_le<std::uint16_t>(body, static_cast<std::uint16_t>(text.size()));
        body += text;
    };
    // -1250 hundredths is -12.50, and the trailing zero in the expected text shows that scale 2
    // was applied.
    cell(ValueType::Numeric, -1250, "");
    cell(ValueType::Text, 0, "x");
    cell(ValueType::Json, 0, R"({"b": 1, "a": [2]})");
    auto decoded = decode_snapshot(with_crc(body));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_FALSE(decoded->tables[0].columns[0].numeric_modifier);
    const std::vector<Value> row = decoded->rows[0][0].copy_values();
    EXPECT_EQ(value_to_text(row[0]), "-12.50");
    EXPECT_EQ(value_to_text(row[1]), "x");
    EXPECT_EQ(decoded->tables[0].columns[2].value_type, ValueType::Json);
    EXPECT_EQ(row[2].value_type, ValueType::Json);
    // The key b stands before a, so sorting or reformatting the text would show here.
    EXPECT_EQ(row[2].text, R"({"b": 1, "a": [2]})");
}

// A version 2 file held an INTERVAL as its span alone: it reads as whole days and time of day,
// as it read when written; version 3 keeps months, days and microseconds.
TEST(Snapshot, IntervalsOfVersionTwoReadAsDaysAndTime) {
    std::string body("VLBAK\x02\x00\x00", 8);
    put_le<std::uint64_t>(body, 0);
    put_le<std::uint32_t>(body, 1);
    body += std::string("\x01s", 2);
    put_le<std::uint32_t>(body, 1);
    body += std::string("\x01v\x10\x00\x01", 5);
    // Version 2 columns end with precision and scale; the element type byte of version 4 is
    // absent.
    put_le<std::int32_t>(body, 0);
    put_le<std::int32_t>(body, 0);
    put_le<std::uint32_t>(body, 1);
    body += std::string("\x00\x10", 2);
    // 30 days of 86,400 seconds, in microseconds, which is why the month reads back as 30 days.
    put_le<std::int64_t>(body, 2'592'000'000'000);  // '1 mon' as the previous release stored it
    put_f64(body, 0.0);
    put_le<std::uint16_t>(body, 0);
    put_le<std::uint16_t>(body, 0);
    auto decoded = decode_snapshot(with_crc(body));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(value_to_text(decoded->rows[0][0].value(0)), "30 days");

    // The second half writes an interval in the current format, reusing the decoded column
    // definition.
    TableStore store;
    store.tables.push_back(decoded->tables[0]);
    store.rows.emplace_back();
    // Mixed signs and 25 hours would not survive folding into one span, so an equal text proves
    // the three parts are stored apart.
    store.rows[0].push_back(RowSlot{{parse_value("-1 mons +2 days 25:00:00.5", ValueType::Interval)}, true});
    auto again = decode_snapshot(encode_snapshot(store, 0)->bytes);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(value_to_text(again->rows[0][0].value(0)), "-1 mons +2 days 25:00:00.5");
}

TEST(Snapshot, RoundTripsAndContinuesSerials) {
    TableStore store = one_table_store();
    // An array column keeps its element type.
    store.tables[0].columns[1].value_type = ValueType::Array;
    store.tables[0].columns[1].array_element = ValueType::Integer;
    auto snapshot = encode_snapshot(store, 0);
    ASSERT_TRUE(snapshot.ok());
    auto decoded = decode_snapshot(snapshot->bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    ASSERT_EQ(decoded->tables.size(), 1u);
    const TableDef& table = decoded->tables[0];
    EXPECT_EQ(table.name, "t");
    EXPECT_EQ(table.live_rows, 2u);
    EXPECT_EQ(table.columns[0].constraint_kind, ConstraintKind::PrimaryKey);
    EXPECT_FALSE(table.columns[0].nullable);
    // The live ids are 7 and 3, giving 8. Had the dead row with id 8 been written, this would be
    // 9.
    EXPECT_EQ(table.columns[0].next_serial, 8u);  // one past the largest live value
    EXPECT_EQ(table.columns[1].next_serial, 1u);
    EXPECT_EQ(table.columns[1].value_type, ValueType::Array);
    EXPECT_EQ(table.columns[1].array_element, ValueType::Integer);
    EXPECT_EQ(table.columns[2].numeric_modifier, (NumericModifier{12, 4}));
    EXPECT_EQ(decoded->rows[0][0].copy_values()[1], Value::text_value("it's"));
    // Row 1 here was the third row of the store; the dead one between them is gone.
    EXPECT_EQ(decoded->rows[0][1].copy_values()[1], Value::null());
    EXPECT_EQ(value_to_text(decoded->rows[0][0].copy_values()[2]), "-1.2345");
    EXPECT_EQ(value_to_text(decoded->rows[0][1].copy_values()[2]),
              "12345678901234567890.123456789");
    EXPECT_EQ(decoded->row_count, 2u);
}

// Codes the reader does not know are replaced rather than refused, so the file still loads.
TEST(Snapshot, UnknownCodesReadAsTextAndNoConstraint) {
    std::string body("VLBAK\x01\x00\x00", 8);
    put_le<std::uint64_t>(body, 0);
    put_le<std::uint32_t>(body, 1);
    body += std::string("\x01u", 2);
    put_le<std::uint32_t>(body, 1);
    // The literal is split because c is a hex digit: joined, the escape would swallow it and read
    // as the single byte 0x1c.
    body += std::string(
        "\x01"
        "c"
        "\x7f\x06\x01",
        5);  // type 127, constraint 6
    put_le<std::uint32_t>(body, 0);
    auto decoded = decode_snapshot(with_crc(body));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded->tables[0].columns[0].value_type, ValueType::Text);
    EXPECT_EQ(decoded->tables[0].columns[0].constraint_kind, ConstraintKind::None);
}

TEST(Snapshot, RefusesEveryDamagedOrInconsistentFile) {
    const std::string good = encode_snapshot(one_table_store(), 0)->bytes;
    const std::string invalid = "RESTORE: invalid backup format";
    const std::string damaged = "RESTORE: checksum mismatch — backup file is damaged";
    std::string flipped = good;
    // Byte 30 is the constraint code of column id. The flip turns 3 into 2, and the checksum is
    // what reports it.
    flipped[30] ^= 0x01;
    std::string version_five = good;
    // The trailer is left stale, yet the expected error is the format one, so the version is
    // checked before the checksum. The wrong magic case shows the same for the magic.
    version_five[5] = 5;
    std::string more_rows = body_of(good);
    // Offset 76 follows from the layout: 16 header bytes, 4 for the table count, 2 for the name, 4
    // for the column count, then columns of 15, 17 and 18 bytes.
    more_rows[76] = 3;  // the row count of table t: its last row is missing
    std::string duplicate = encode_snapshot(
                                [] {
                                    TableStore store = one_table_store();
                                    store.tables[1] = store.tables[0];
                                    // Differs from t in case alone, so the reader must compare
                                    // table names without regard to case. The writer accepts the
                                    // pair.
                                    store.tables[1].name = "T";
                                    store.rows[1] = store.rows[0];
                                    return store;
                                }(),
                                0)
                                ->bytes;
    // A row without columns takes no bytes, so the length of the data cannot limit the row count;
    // 4,294,967,295 rows must be refused by a separate bound.
    std::string zero_width("VLBAK\x02\x00\x00", 8);
    put_le<std::uint64_t>(zero_width, 0);
    put_le<std::uint32_t>(zero_width, 1);
    zero_width += std::string("\x01z", 2);
    put_le<std::uint32_t>(zero_width, 0);
    put_le<std::uint32_t>(zero_width, 0xFFFFFFFF);
    const struct {
        const char* name;
        std::string bytes;
        // Refers to one of the two messages above, which have to outlive the array.
        const std::string& error;
    } cases[] = {
        {"empty", "", invalid},
        {"shorter than header and trailer", good.substr(0, 23), invalid},
        {"wrong magic", "VLBAC" + good.substr(5), invalid},
        {"version 5", version_five, invalid},
        {"flipped bit", flipped, damaged},
        {"cut short", good.substr(0, good.size() - 9), damaged},
        {"row count beyond the data", with_crc(more_rows), invalid},
        {"bytes after the last table", with_crc(body_of(good) + "x"), invalid},
        {"table given twice", duplicate, invalid},
        {"rows without columns beyond the bound", with_crc(zero_width), invalid},
    };
    for (const auto& c : cases) {
        auto decoded = decode_snapshot(c.bytes);
        ASSERT_FALSE(decoded.ok()) << c.name;
        EXPECT_EQ(decoded.error(), c.error) << c.name;
    }
}

TEST(Snapshot, RefusesWhatTheFormatCannotHold) {
    TableStore store = one_table_store();
    // One byte more than the 16-bit text length can express.
    store.rows[0][0].set_value(1, Value::text_value(std::string(65'536, 'x')));
    auto too_long_text = encode_snapshot(store, 0);
    ASSERT_FALSE(too_long_text.ok());
    EXPECT_NE(too_long_text.error().find("65535"), std::string::npos);
    // Starts from a fresh store, or the long text would still cause the refusal and hide the name
    // check.
    store = one_table_store();
    store.tables[0].columns[1].name = std::string(256, 'c');
    EXPECT_FALSE(encode_snapshot(store, 0).ok());
    // The longest name that one length byte can describe passes, which places the limit exactly
    // between 255 and 256.
    store.tables[0].columns[1].name = std::string(255, 'c');
    EXPECT_TRUE(encode_snapshot(store, 0).ok());
}

}  // namespace
}  // namespace kivdb::test
