// The checkpoint image: exact header bytes, round trips, old versions and rejected files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "persistence/byte_order.h"
#include "persistence/checkpoint.h"
#include "persistence/crc32.h"
#include "temp_dir.h"

namespace kivdb::test {
namespace {

Value cell(ValueType type, std::string text, std::int64_t i = 0, double f = 0.0,
           bool is_null = false) {
    Value v;
    v.text = std::move(text);
    v.int_val = i;
    v.float_val = f;
    v.is_null = is_null;
    v.value_type = type;
    return v;
}

ColumnDef column(std::string name, ValueType type, ConstraintKind kind = ConstraintKind::None,
                 std::uint64_t next_serial = 1, bool nullable = true) {
    ColumnDef c;
    c.name = std::move(name);
    c.value_type = type;
    c.constraint_kind = kind;
    c.next_serial = next_serial;
    c.nullable = nullable;
    c.defined = true;
    return c;
}

// Every stored type code: 0 to ARRAY in order, then JSONB (which a checkpoint written before
// it had its own code holds under JSON's, read back as JSON like any JSON column).
std::vector<ValueType> stored_types() {
    std::vector<ValueType> types;
    for (int code = 0; code <= static_cast<int>(ValueType::Array); ++code) {
        types.push_back(static_cast<ValueType>(code));
    }
    types.push_back(ValueType::Jsonb);
    return types;
}

// Every value type, a dropped table's slot, a deleted row and a serial counter.
TableStore sample_store() {
    TableStore store;
    store.name = "kivdb";
    TableDef dropped;
    dropped.live = false;
    dropped.columns.push_back(column("gone", ValueType::Integer));
    store.tables.push_back(dropped);
    store.rows.push_back({RowSlot{{cell(ValueType::Integer, "", 1)}, true}});

    TableDef all;
    all.name = "all_types";
    all.insert_counter = 4;
    for (const ValueType type : stored_types()) {
        all.columns.push_back(column("c" + std::to_string(all.columns.size()), type));
    }
    all.columns[5] = column("id", ValueType::Serial, ConstraintKind::PrimaryKey, 42, false);
    RowList rows;
    for (int r = 0; r < 3; ++r) {
        RowSlot row;
        for (const ValueType type : stored_types()) {
            const int code = static_cast<int>(type);
            row.append_value(
                cell(type, "t" + std::to_string(r * 100 + code), -r * code, code * 1.5 + r, false));
        }
        row.live = r != 1;  // the middle row was deleted
        rows.push_back(row);
    }
    rows[2].set_value(3, cell(ValueType::Boolean, "", 0, 0.0, true));  // NULL keeps its tag
    rows[0].set_value(9, cell(ValueType::Real, "", 0, std::nan("")));
    // NUMERIC(10,3) with a value at its scale and one whose coefficient needs its text.
    all.columns[8].numeric_modifier = NumericModifier{10, 3};
    rows[0].set_value(8, Value::numeric_scaled(-1'234'567, 3));
    Value long_numeric = cell(ValueType::Numeric, "123456789012345678901234.567");
    long_numeric.scale = 3;
    rows[2].set_value(8, long_numeric);
    all.live_rows = 2;
    store.tables.push_back(all);
    store.rows.push_back(rows);

    TableDef empty;
    empty.name = "naïve";
    empty.columns.push_back(column("x", ValueType::Text, ConstraintKind::Unique));
    store.tables.push_back(empty);
    store.rows.emplace_back();
    return store;
}

bool same_value(const Value& a, const Value& b) {
    const bool floats_match = (std::isnan(a.float_val) && std::isnan(b.float_val)) ||
                              a.float_val == b.float_val;
    return a.text == b.text && a.int_val == b.int_val && floats_match && a.is_null == b.is_null &&
           a.value_type == b.value_type && a.scale == b.scale;
}

std::string with_crc(std::string body) {
    put_le<std::uint32_t>(body, wal_crc32(body));
    return body;
}

}  // namespace

TEST(Checkpoint, EmptyStoreHeaderBytes) {
    TableStore store;
    auto image = encode_checkpoint(store, 500, 0x1122334455667788ULL);
    ASSERT_TRUE(image.ok());
    ASSERT_EQ(image->size(), 36u);
    const std::string header = std::string("QCHKP\x07\0\0", 8) + std::string("\x04\0\0\0", 4) +
                               std::string("\x88\x77\x66\x55\x44\x33\x22\x11", 8) +
                               std::string("\xF4\x01\0\0\0\0\0\0", 8) +  // LSN 500
                               std::string("\0\0\0\0", 4);               // no tables
    EXPECT_EQ(image->substr(0, 32), header);
    EXPECT_EQ(get_le<std::uint32_t>(std::string_view(*image).substr(32)), wal_crc32(header));
}

TEST(Checkpoint, RoundTripThroughTheFile) {
    TempDir dir;
    const auto path = checkpoint_path(dir.path());
    const TableStore original = sample_store();
    ASSERT_TRUE(write_checkpoint(original, path, 77).ok());
    EXPECT_FALSE(std::filesystem::exists(checkpoint_temp_path(path)));
    EXPECT_EQ(checkpoint_temp_path(path).filename(), "kivdb.checkpoint.tmp");
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    TableStore loaded;
    loaded.name = "keep";
    loaded.statement_count = 9;
    loaded.tables.push_back(TableDef{});
    loaded.rows.emplace_back();
    auto info = load_checkpoint(loaded, path);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->lsn, 77u);
    EXPECT_GT(info->timestamp, 0u);
    EXPECT_EQ(loaded.name, "keep");
    EXPECT_EQ(loaded.statement_count, 9u);

    ASSERT_EQ(loaded.tables.size(), 2u);  // the dropped slot is gone
    ASSERT_EQ(loaded.rows.size(), 2u);
    const TableDef& all = loaded.tables[0];
    const TableDef& want = original.tables[1];
    EXPECT_EQ(all.name, "all_types");
    EXPECT_EQ(all.insert_counter, 4u);
    EXPECT_EQ(all.live_rows, 2u);
    EXPECT_TRUE(all.live);
    ASSERT_EQ(all.columns.size(), want.columns.size());
    for (std::size_t c = 0; c < all.columns.size(); ++c) {
        EXPECT_EQ(all.columns[c].name, want.columns[c].name);
        EXPECT_EQ(all.columns[c].value_type, want.columns[c].value_type);
        EXPECT_EQ(all.columns[c].constraint_kind, want.columns[c].constraint_kind);
        EXPECT_EQ(all.columns[c].nullable, want.columns[c].nullable);
        EXPECT_EQ(all.columns[c].next_serial, want.columns[c].next_serial);
        EXPECT_EQ(all.columns[c].numeric_modifier, want.columns[c].numeric_modifier);
        EXPECT_TRUE(all.columns[c].defined);
    }
    ASSERT_EQ(loaded.rows[0].size(), 2u);  // the deleted row is not written
    const RowSlot* live_rows[] = {&original.rows[1][0], &original.rows[1][2]};
    for (std::size_t r = 0; r < 2; ++r) {
        EXPECT_TRUE(loaded.rows[0][r].live);
        ASSERT_EQ(loaded.rows[0][r].copy_values().size(), live_rows[r]->width());
        for (std::size_t c = 0; c < live_rows[r]->width(); ++c) {
            EXPECT_TRUE(same_value(loaded.rows[0][r].value(c), live_rows[r]->value(c)))
                << "row " << r << " column " << c;
        }
    }
    EXPECT_EQ(loaded.tables[1].name, "naïve");
    EXPECT_EQ(loaded.tables[1].columns[0].constraint_kind, ConstraintKind::Unique);
    EXPECT_TRUE(loaded.rows[1].empty());
}

// A table large enough to be decoded in several row ranges at once: every cell comes back in
// order, and a body cut inside a row ends the table there, as a one-pass reader ends it.
TEST(Checkpoint, LargeTableDecodesInRangesAndEndsWhereTheBodyEnds) {
    constexpr std::size_t kRows = 200'003;
    TableStore store;
    TableDef table;
    table.name = "big";
    table.columns = {column("id", ValueType::BigInt, ConstraintKind::PrimaryKey),
                     column("t", ValueType::Text), column("f", ValueType::DoublePrecision)};
    RowList rows;
    for (std::size_t r = 0; r < kRows; ++r) {
        const auto i = static_cast<std::int64_t>(r);
        const std::string text(r % 300, static_cast<char>('a' + r % 26));  // lengths past 127
        rows.emplace_back(std::vector<Value>{cell(ValueType::BigInt, "", i * 1'000'003),
                                             cell(ValueType::Text, text, 0, 0.0, r % 7 == 0),
                                             cell(ValueType::DoublePrecision, "", 0, i / 3.0)},
                          true);
    }
    table.live_rows = kRows;
    store.tables.push_back(table);
    store.rows.push_back(rows);
    auto image = encode_checkpoint(store, 5, 5);
    ASSERT_TRUE(image.ok());

    TableStore loaded;
    ASSERT_TRUE(decode_checkpoint(*image, loaded).ok());
    ASSERT_EQ(loaded.rows.size(), 1u);
    ASSERT_EQ(loaded.rows[0].size(), kRows);
    for (std::size_t r = 0; r < kRows; ++r) {
        for (std::size_t c = 0; c < 3; ++c) {
            ASSERT_TRUE(same_value(loaded.rows[0][r].value(c), rows[r].value(c)))
                << "row " << r << " column " << c;
        }
    }

    // Cut inside the text of row 150,011's second cell: that row keeps its first cell and the
    // rest of it reads NULL; the declared rows past the body's end are not made out of nothing.
    constexpr std::size_t kCutRow = 150'011;
    constexpr std::size_t kFixedCell = 28;
    std::size_t at = image->size() - 4;  // the body's end, then back to the row's start
    for (std::size_t r = kRows; r-- > kCutRow;) {
        for (std::size_t c = 0; c < 3; ++c) at -= kFixedCell + rows[r].view(c).text.size();
    }
    const std::size_t cut = at + kFixedCell + kFixedCell + 1;
    ASSERT_GT(rows[kCutRow].view(1).text.size(), 1u);
    TableStore partial;
    ASSERT_TRUE(decode_checkpoint(with_crc(image->substr(0, cut)), partial).ok());
    ASSERT_EQ(partial.rows[0].size(), kCutRow + 1);
    EXPECT_TRUE(same_value(partial.rows[0][kCutRow - 1].value(2), rows[kCutRow - 1].value(2)));
    EXPECT_TRUE(same_value(partial.rows[0][kCutRow].value(0), rows[kCutRow].value(0)));
    EXPECT_TRUE(partial.rows[0][kCutRow].value(1).is_null);
    EXPECT_TRUE(partial.rows[0][kCutRow].value(2).is_null);
}

// A damaged row count (the checksum then fails) is refused without making the rows it claims.
TEST(Checkpoint, DamagedRowCountMakesNoRows) {
    auto valid = encode_checkpoint(sample_store(), 1, 1);
    ASSERT_TRUE(valid.ok());
    // The first live table's row count: after the 32-byte header, its name and column count.
    const std::size_t row_count_at = 32 + 1 + std::string_view("all_types").size() + 4;
    std::string damaged = *valid;
    damaged[row_count_at + 6] = '\x7f';
    TableStore store;
    auto info = decode_checkpoint(damaged, store);
    ASSERT_FALSE(info.ok());
    EXPECT_TRUE(info.error().starts_with("Checkpoint CRC mismatch")) << info.error();
}

// Version 6 is laid out as version 7 and reads the same; the version read is told to the caller,
// which checkpoints again over an earlier release's image.
TEST(Checkpoint, VersionSixReadsAsSevenAndSaysSo) {
    auto current = encode_checkpoint(sample_store(), 9, 1);
    ASSERT_TRUE(current.ok());
    std::string v6 = current->substr(0, current->size() - 4);
    v6[5] = 6;
    TableStore from_v6;
    auto info_v6 = decode_checkpoint(with_crc(v6), from_v6);
    ASSERT_TRUE(info_v6.ok()) << info_v6.error();
    TableStore from_v7;
    auto info_v7 = decode_checkpoint(*current, from_v7);
    ASSERT_TRUE(info_v7.ok()) << info_v7.error();
    EXPECT_EQ(info_v6->version, 6);
    EXPECT_EQ(info_v7->version, kCheckpointVersion);
    EXPECT_EQ(info_v6->lsn, 9u);
    ASSERT_EQ(from_v6.rows.size(), from_v7.rows.size());
    for (std::size_t t = 0; t < from_v6.rows.size(); ++t) {
        EXPECT_EQ(from_v6.rows[t].size(), from_v7.rows[t].size());
    }
}

TEST(Checkpoint, RejectedFilesLeaveTheStoreAlone) {
    auto valid = encode_checkpoint(sample_store(), 1, 1);
    ASSERT_TRUE(valid.ok());
    std::string flipped = *valid;
    flipped[40] ^= 1;
    std::string bad_version = valid->substr(0, valid->size() - 4);
    bad_version[5] = 8;
    std::string version_zero = bad_version;
    version_zero[5] = 0;
    std::string byte_six = valid->substr(0, valid->size() - 4);
    byte_six[6] = 1;
    const struct {
        std::string image;
        std::string error;
    } cases[] = {
        {valid->substr(0, 27), "Checkpoint too small"},
        {with_crc(bad_version), "Bad checkpoint magic"},
        {with_crc(version_zero), "Bad checkpoint magic"},
        {with_crc(byte_six), "Bad checkpoint magic"},
        {with_crc(std::string("QCHKP\x03\0\0", 8) + std::string(20, '\0')),
         "Checkpoint too small"},
    };
    for (const auto& c : cases) {
        TableStore store = sample_store();
        auto info = decode_checkpoint(c.image, store);
        ASSERT_FALSE(info.ok());
        EXPECT_EQ(info.error(), c.error);
        EXPECT_EQ(store.tables.size(), 3u);
    }
    TableStore store;
    auto crc = decode_checkpoint(flipped, store);
    ASSERT_FALSE(crc.ok());
    const std::uint32_t stored = get_le<std::uint32_t>(std::string_view(flipped).substr(flipped.size() - 4));
    char expected[80];
    std::snprintf(expected, sizeof expected, "Checkpoint CRC mismatch: stored=%08x computed=%08x",
                  stored, wal_crc32(std::string_view(flipped).substr(0, flipped.size() - 4)));
    EXPECT_EQ(crc.error(), expected);
}

TEST(Checkpoint, ReadsOlderVersionsAndOddCodes) {
    // Version 1: 24-byte header, u32 row count, cells without float part, u16 text length.
    std::string v1 = std::string("QCHKP\x01\0\0", 8);
    put_le<std::uint32_t>(v1, 4);
    put_le<std::uint64_t>(v1, 1'000'000'000);
    put_le<std::uint32_t>(v1, 1);      // table count
    v1 += '\x01';
    v1 += "t";
    put_le<std::uint32_t>(v1, 2);      // columns
    put_le<std::uint32_t>(v1, 1);      // rows
    put_le<std::uint64_t>(v1, 9);      // insert counter
    v1 += std::string("\x01" "a", 2) + std::string("\xC8\x09\x01", 3);  // type 200, kind 9
    put_le<std::uint64_t>(v1, 3);
    v1 += std::string("\x01" "b", 2) + std::string("\x00\x01\x00", 3);
    put_le<std::uint64_t>(v1, 1);
    v1 += std::string("\x00\x07", 2);  // cell: not null, tag TIMESTAMP
    put_le<std::int64_t>(v1, 86'400);
    put_le<std::uint16_t>(v1, 2);
    v1 += "hi";
    v1 += std::string("\x00\xFF", 2);  // second cell cut off: stays NULL

    TableStore store;
    auto info = decode_checkpoint(with_crc(v1), store);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->lsn, 0u);
    EXPECT_EQ(info->timestamp, 1'000'000'000u);
    ASSERT_EQ(store.tables.size(), 1u);
    EXPECT_EQ(store.tables[0].columns[0].value_type, ValueType::Text);
    EXPECT_EQ(store.tables[0].columns[0].constraint_kind, ConstraintKind::None);
    EXPECT_EQ(store.tables[0].columns[1].constraint_kind, ConstraintKind::NotNull);
    EXPECT_FALSE(store.tables[0].columns[1].nullable);
    ASSERT_EQ(store.rows[0].size(), 1u);
    const auto& row = store.rows[0][0].copy_values();
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[0].value_type, ValueType::Timestamp);
    // Whole seconds of the old format, read as microseconds.
    EXPECT_EQ(row[0].int_val, 86'400'000'000);
    EXPECT_EQ(row[0].text, "hi");
    EXPECT_TRUE(row[1].is_null);
    EXPECT_EQ(store.tables[0].live_rows, 1u);

    // Version 4 held NUMERIC cells as hundredths, with no scale and no declared modifier.
    std::string v4 = std::string("QCHKP\x04\0\0", 8);
    put_le<std::uint32_t>(v4, 4);
    put_le<std::uint64_t>(v4, 0);
    put_le<std::uint64_t>(v4, 12);     // LSN
    put_le<std::uint32_t>(v4, 1);      // table count
    v4 += std::string("\x01" "m", 2);
    put_le<std::uint32_t>(v4, 1);      // columns
    put_le<std::uint64_t>(v4, 2);      // rows
    put_le<std::uint64_t>(v4, 0);      // insert counter
    v4 += std::string("\x01" "n", 2) + std::string("\x08\x00\x01", 3);
    put_le<std::uint64_t>(v4, 1);
    for (const std::int64_t hundredths : {-1250, 7}) {
        v4 += std::string("\x00\x08", 2);
        put_le<std::int64_t>(v4, hundredths);
        put_f64(v4, 0.0);
        put_le<std::uint64_t>(v4, 0);
    }
    TableStore old_numeric;
    auto v4_info = decode_checkpoint(with_crc(v4), old_numeric);
    ASSERT_TRUE(v4_info.ok()) << v4_info.error();
    EXPECT_EQ(v4_info->lsn, 12u);
    EXPECT_FALSE(old_numeric.tables[0].columns[0].numeric_modifier);
    ASSERT_EQ(old_numeric.rows[0].size(), 2u);
    EXPECT_EQ(value_to_text(old_numeric.rows[0][0].value(0)), "-12.50");
    EXPECT_EQ(value_to_text(old_numeric.rows[0][1].value(0)), "0.07");

    // 28 bytes of version 1 with no tables load as an empty store.
    std::string empty_v1 = std::string("QCHKP\x01\0\0", 8) + std::string(16, '\0');
    TableStore none = sample_store();
    ASSERT_TRUE(decode_checkpoint(with_crc(empty_v1), none).ok());
    EXPECT_TRUE(none.tables.empty());
}

// Intervals keep months, days and microseconds through a checkpoint; a version 5 file (as the
// previous release wrote it: the span alone) reads its intervals as whole days and time of day.
TEST(Checkpoint, IntervalsKeepTheirFieldsAndOldSpansReadAsDaysAndTime) {
    const std::vector<std::string> written = {"1 mon", "25:01:01", "-1 mons +2 days -00:00:00.5",
                                              "178000 years", "-1 days", "00:00:00.000001"};
    TableStore store;
    TableDef table;
    table.name = "spans";
    ColumnDef column;
    column.name = "v";
    column.value_type = ValueType::Interval;
    table.columns = {column};
    store.tables.push_back(table);
    store.rows.emplace_back();
    for (const std::string& text : written) {
        store.rows[0].push_back(RowSlot{{parse_value(text, ValueType::Interval)}, true});
    }
    auto image = encode_checkpoint(store, 3, 0);
    ASSERT_TRUE(image.ok()) << image.error();
    TableStore read;
    ASSERT_TRUE(decode_checkpoint(*image, read).ok());
    ASSERT_EQ(read.rows[0].size(), written.size());
    for (std::size_t r = 0; r < written.size(); ++r) {
        EXPECT_EQ(value_to_text(read.rows[0][r].value(0)), written[r]);
    }

    std::string v5 = std::string("QCHKP\x05\0\0", 8);
    put_le<std::uint32_t>(v5, 4);
    put_le<std::uint64_t>(v5, 0);
    put_le<std::uint64_t>(v5, 7);      // LSN
    put_le<std::uint32_t>(v5, 1);      // table count
    v5 += std::string("\x01" "s", 2);
    put_le<std::uint32_t>(v5, 1);      // columns
    put_le<std::uint64_t>(v5, 3);      // rows
    put_le<std::uint64_t>(v5, 0);      // insert counter
    v5 += std::string("\x01" "v", 2) + std::string("\x10\x00\x01", 3);
    put_le<std::uint64_t>(v5, 1);
    put_le<std::int32_t>(v5, 0);
    put_le<std::int32_t>(v5, 0);
    // '1 mon', '90061 secs' and '-25 hours' as the previous release stored them.
    for (const std::int64_t span : {2'592'000'000'000, 90'061'000'000, -90'000'000'000}) {
        v5 += std::string("\x00\x10", 2);
        put_le<std::int64_t>(v5, span);
        put_f64(v5, 0.0);
        put_le<std::uint16_t>(v5, 0);
        put_le<std::uint64_t>(v5, 0);
    }
    TableStore old;
    ASSERT_TRUE(decode_checkpoint(with_crc(v5), old).ok());
    ASSERT_EQ(old.rows[0].size(), 3u);
    EXPECT_EQ(value_to_text(old.rows[0][0].value(0)), "30 days");
    EXPECT_EQ(value_to_text(old.rows[0][1].value(0)), "1 day 01:01:01");
    EXPECT_EQ(value_to_text(old.rows[0][2].value(0)), "-1 days -01:00:00");
    // Compared by span, the old '30 days' equals a new '1 mon'.
    EXPECT_EQ(compare_values(old.rows[0][0].value(0), parse_value("1 mon", ValueType::Interval),
                             ValueType::Interval),
              0);
}

TEST(Checkpoint, RefusesNamesThatDoNotFit) {
    TableStore store;
    TableDef t;
    t.name = std::string(256, 'n');
    store.tables.push_back(t);
    store.rows.emplace_back();
    EXPECT_FALSE(encode_checkpoint(store, 0, 0).ok());
}

TEST(Checkpoint, ZeroWidthRowCountIsBounded) {
    std::string body = std::string("QCHKP\x04\0\0", 8);
    put_le<std::uint32_t>(body, 4);
    put_le<std::uint64_t>(body, 0);
    put_le<std::uint64_t>(body, 0);
    put_le<std::uint32_t>(body, 1);
    body += '\x01';
    body += "z";
    put_le<std::uint32_t>(body, 0);
    put_le<std::uint64_t>(body, UINT64_MAX);
    put_le<std::uint64_t>(body, 1);
    TableStore store;
    EXPECT_FALSE(decode_checkpoint(with_crc(body), store).ok());
}

TEST(Checkpoint, FailedWriteKeepsThePreviousFile) {
    TempDir dir;
    const auto path = checkpoint_path(dir.path());
    ASSERT_TRUE(write_checkpoint(sample_store(), path, 5).ok());
    const std::string before = slurp(path);
    // A directory where the temporary file should go makes the write fail.
    std::filesystem::create_directory(checkpoint_temp_path(path));
    EXPECT_FALSE(write_checkpoint(TableStore{}, path, 6).ok());
    EXPECT_EQ(slurp(path), before);
}

}  // namespace kivdb::test
