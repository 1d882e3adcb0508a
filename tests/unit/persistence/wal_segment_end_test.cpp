// Finding a segment's end in place must agree with decoding every record, on every way a
// segment can end.
#include "persistence/wal_segment_end.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "persistence/byte_order.h"
#include "persistence/crc32.h"
#include "persistence/wal_record.h"
#include "persistence/wal_segment.h"
#include "temp_dir.h"

namespace kivdb::test {
namespace {

std::string sealed(std::string record) {
    put_le<std::uint32_t>(record, wal_crc32(record));
    return record;
}

std::string named_record(std::uint64_t lsn, std::string_view name, std::string_view text,
                         std::uint32_t claimed_length) {
    std::string record;
    put_le<std::uint32_t>(record, kNamedRecordKind);
    put_le<std::uint64_t>(record, lsn);
    put_le<std::uint64_t>(record, 0);
    record += static_cast<char>(name.size());
    record += name;
    put_le<std::uint32_t>(record, claimed_length);
    record += text;
    return sealed(record);
}

std::string binary_record(std::uint64_t lsn, std::string_view data, std::uint64_t claimed_length) {
    std::string record;
    put_le<std::uint32_t>(record, kBinaryRowRecordKind);
    put_le<std::uint64_t>(record, lsn);
    put_le<std::uint64_t>(record, 0);
    record += '\x01';
    put_le<std::uint16_t>(record, 9);
    put_le<std::uint64_t>(record, claimed_length);
    record += data;
    return sealed(record);
}

std::string statements(std::uint64_t first_lsn, const std::vector<std::string>& texts) {
    std::string bytes;
    for (const std::string& text : texts) bytes += encode_wal_record(first_lsn++, 7, text);
    return bytes;
}

std::string cut(std::string bytes, std::size_t drop) {
    return bytes.substr(0, bytes.size() - drop);
}

std::string flipped(std::string bytes, std::size_t at) {
    bytes[at] ^= 0x20;
    return bytes;
}

std::string with_u32_at(std::string bytes, std::size_t at, std::uint32_t value) {
    std::string field;
    put_le<std::uint32_t>(field, value);
    bytes.replace(at, 4, field);
    return bytes;
}

void expect_same_end(const SegmentEnd& found, const SegmentEnd& decoded) {
    EXPECT_EQ(found.stop, decoded.stop);
    EXPECT_EQ(found.error, decoded.error);
    EXPECT_EQ(found.good_end, decoded.good_end);
    EXPECT_EQ(found.last_lsn, decoded.last_lsn);
    EXPECT_EQ(found.file_size, decoded.file_size);
    EXPECT_EQ(found.claimed_end, decoded.claimed_end);
    EXPECT_EQ(found.open_batch_at, decoded.open_batch_at);
}

}  // namespace

TEST(WalSegmentEnd, AgreesWithDecodingEveryRecord) {
    const std::string header = segment_header();
    const std::string three =
        statements(1, {"CREATE TABLE t (a INT)", "INSERT INTO t VALUES (1)", "DELETE FROM t"});
    const std::string framed = statements(4, {"BEGIN", "INSERT INTO t VALUES (2)", "COMMIT"});
    const std::string open_frame = statements(7, {"BEGIN", "INSERT INTO t VALUES (3)"});
    // Texts that span the reading window, so records are checked across its refills.
    const std::string large =
        statements(1, std::vector<std::string>(3, std::string(kMaxStatementBytes, 'v')));
    const std::string lossy_begin = statements(10, {"BEGIN\xFF"});
    // The second record's text starts 16 + 50 + 24 bytes in.
    const std::size_t second_text = header.size() + 50 + 24;

    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"short header", header.substr(0, 9)},
        {"header only", header},
        {"clean records", header + three},
        {"closed frame", header + three + framed},
        {"open frame at the end", header + three + framed + open_frame},
        {"frame look-alike text", header + open_frame.substr(0, 33) + lossy_begin},
        {"cut in the fixed fields", header + cut(three, 60)},
        {"cut in the text", header + cut(three, 10)},
        {"cut in the kind", header + three + "WA"},
        {"checksum mismatch mid-log", flipped(header + three, second_text)},
        {"checksum mismatch at the end", flipped(header + three, header.size() + three.size() - 1)},
        {"bad kind", header + three + "JUNKJUNKJUNKJUNKJUNKJUNKJUNKJUNK"},
        {"zeros after the last record", header + three + std::string(40, '\0')},
        {"statement over the limit", header + with_u32_at(three, 50 + 20, kMaxStatementBytes + 1)},
        {"named and binary records", header + named_record(1, "nm", "NAMED", 5) +
                                         binary_record(2,
                                                       "a\xFF"
                                                       "b",
                                                       3) +
                                         three},
        {"named record over the limit",
         header + named_record(1, "nm", "x", kMaxStatementBytes + 1)},
        {"named record cut in its name", header + named_record(1, "name", "x", 1).substr(0, 23)},
        {"binary record over the limit", header + binary_record(1, "x", std::uint64_t{1} << 62)},
        {"records across the window", header + large + three},
        {"cut across the window", header + cut(large, 1'500'000)},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.path() / "wal_00000001.log";
        spill(path, c.bytes);
        auto decoded = scan_wal_segment(path, [](WalRecord&&) {});
        auto found = find_segment_end(path);
        ASSERT_TRUE(decoded.ok());
        ASSERT_TRUE(found.ok()) << found.error();
        expect_same_end(*found, *decoded);
    }
}

TEST(WalSegmentEnd, WalkShowsEachStatementTextAsStoredAndStopsWhenAsked) {
    TempDir dir;
    const auto path = dir.path() / "wal_00000001.log";
    const std::string large(kMaxStatementBytes, 'v');
    spill(path, segment_header() + encode_wal_record(1, 0, "A\xFF") + binary_record(2, "row", 3) +
                    named_record(3, "nm", "NAMED", 5) + encode_wal_record(4, 0, large) +
                    encode_wal_record(5, 0, "LAST"));
    std::vector<std::pair<std::uint64_t, std::string>> seen;
    auto end = walk_segment_texts(path, [&](std::uint64_t lsn, std::string_view text) {
        seen.emplace_back(lsn, text);
        return true;
    });
    ASSERT_TRUE(end.ok()) << end.error();
    EXPECT_EQ(end->last_lsn, 5u);
    const std::vector<std::pair<std::uint64_t, std::string>> expected = {
        {1, "A\xFF"}, {3, "NAMED"}, {4, large}, {5, "LAST"}};
    EXPECT_EQ(seen, expected);

    seen.clear();
    end = walk_segment_texts(path, [&](std::uint64_t lsn, std::string_view text) {
        seen.emplace_back(lsn, text);
        return lsn < 3;
    });
    ASSERT_TRUE(end.ok());
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(end->last_lsn, 3u);
}

TEST(WalSegmentEnd, MissingFileIsAnError) {
    TempDir dir;
    EXPECT_FALSE(find_segment_end(dir.path() / "wal_00000009.log").ok());
}

}  // namespace kivdb::test
