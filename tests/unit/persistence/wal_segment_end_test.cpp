// The one walk over a segment's records: how each shape of segment ends (as logs written before
// the walk was folded read), the same for finding the end and for reading the records back.
#include "persistence/wal_segment_end.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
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

// Builds log segments byte by byte, whole, cut or altered, and checks where and why the walk over
// them stops. The helpers encode records and then damage them; each test spills the bytes to a
// file and reads it back through the segment functions. One large table holds the expected end of
// each shape, and further tests cover what the walk shows its callback, how a torn tail is told
// from damage, and a missing file. Expected offsets are worked out by hand from the record sizes,
// so a change of layout changes them.
std::string sealed(std::string record) {
    put_le<std::uint32_t>(record, wal_crc32(record));
    return record;
}

// The claimed length is passed apart from the text so that a record can announce more than it
// holds. The checksum is taken last and covers that false length too, so a length error is not
// hidden behind a checksum error. The name's length is stored in one byte, so a name must stay
// within 255 bytes.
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

// As above, the claimed length may differ from the data. Here it takes eight bytes, not four,
// which lets a case claim 2^62 bytes.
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

// Numbers the records upwards from first_lsn and gives each the timestamp 7.
std::string statements(std::uint64_t first_lsn, const std::vector<std::string>& texts) {
    std::string bytes;
    for (const std::string& text : texts) bytes += encode_wal_record(first_lsn++, 7, text);
    return bytes;
}

// Drops bytes from the end; drop must not exceed the size, or the subtraction wraps round.
std::string cut(std::string bytes, std::size_t drop) {
    return bytes.substr(0, bytes.size() - drop);
}

// Inverts a single bit, so the byte is sure to change, and CRC-32 detects every single-bit error.
std::string flipped(std::string bytes, std::size_t at) {
    bytes[at] ^= 0x20;
    return bytes;
}

// Overwrites four bytes in place without renewing the checksum, so the size is unchanged and later
// offsets still hold.
std::string with_u32_at(std::string bytes, std::size_t at, std::uint32_t value) {
    std::string field;
    put_le<std::uint32_t>(field, value);
    bytes.replace(at, 4, field);
    return bytes;
}

// How a segment ends, as logs of every shape below have always read.
struct ExpectedEnd {
    WalStop stop;
    std::string error;
    // Offset just past the last complete, valid record. With the 16-byte header and a first record
    // of 50 bytes, a fault in the second record leaves 66 here.
    std::uint64_t good_end;
    std::uint64_t last_lsn;
    // Where the record that failed its checksum would have ended; 0 in the cases that stop for
    // another reason.
    std::uint64_t claimed_end;
    // Offset of a BEGIN that has no COMMIT after it, empty when there is none.
    std::optional<std::uint64_t> open_batch_at;
};

void expect_end(const SegmentEnd& got, const ExpectedEnd& expected, std::uint64_t file_size) {
    EXPECT_EQ(got.stop, expected.stop);
    EXPECT_EQ(got.error, expected.error);
    EXPECT_EQ(got.good_end, expected.good_end);
    EXPECT_EQ(got.last_lsn, expected.last_lsn);
    EXPECT_EQ(got.file_size, file_size);
    EXPECT_EQ(got.claimed_end, expected.claimed_end);
    EXPECT_EQ(got.open_batch_at, expected.open_batch_at);
}

}  // namespace

// A statement record takes 28 bytes besides its text: 4 for the kind, 8 for the LSN, 8 for the
// timestamp, 4 for the length and 4 for the checksum. The three short statements have 22, 24 and
// 13 characters, so they take 50, 52 and 41 bytes and end at 16 + 143 = 159. Running out of bytes
// inside a record is Torn; bytes that are present but wrong are Damaged. A length over the limit
// is reported before the checksum is looked at.
TEST(WalSegmentEnd, EveryShapeEndsAsItAlwaysHas) {
    const std::string header = segment_header();
    const std::string three =
        statements(1, {"CREATE TABLE t (a INT)", "INSERT INTO t VALUES (1)", "DELETE FROM t"});
    const std::string framed = statements(4, {"BEGIN", "INSERT INTO t VALUES (2)", "COMMIT"});
    const std::string open_frame = statements(7, {"BEGIN", "INSERT INTO t VALUES (3)"});
    // Texts that span the reading window, so records are checked across its refills.
    const std::string large =
        statements(1, std::vector<std::string>(3, std::string(kMaxStatementBytes, 'v')));
    // Starts like BEGIN but is a different text, so it must neither open a batch nor move the
    // start of the one already open.
    const std::string lossy_begin = statements(10, {"BEGIN\xFF"});
    // A long statement at LSN 1 in pieces of 1,000,044, 1,000,044 and 500,045 bytes, and the
    // three short records after it.
    const std::string pieces = encode_wal_record(1, 7, std::string(2'500'001, 'L'));
    const std::string three_after =
        statements(2, {"CREATE TABLE t (a INT)", "INSERT INTO t VALUES (1)", "DELETE FROM t"});
    // One full piece: 40 bytes of fixed fields, 1,000,000 of text and 4 of checksum. The piece's
    // length field sits at byte 36, which one case overwrites. Until the last piece has been read,
    // the statement counts for nothing, so the faults within it leave good_end at 16 and last_lsn
    // at 0.
    constexpr std::size_t kWholePiece = 1'000'044;
    // The second record's text starts 16 + 50 + 24 bytes in.
    const std::size_t second_text = header.size() + 50 + 24;

    constexpr auto kEnd = WalStop::EndOfSegment;
    constexpr auto kTorn = WalStop::Torn;
    constexpr auto kDamaged = WalStop::Damaged;
    const std::string cut_off = "unexpected end of file inside a WAL record";
    // Asked for at run time because the limit depends on the machine, and the expected message
    // quotes it.
    const std::uint64_t limit = binary_row_limit();
    const struct {
        const char* name;
        std::string bytes;
        ExpectedEnd end;
    } cases[] = {
        {"empty file", "", {kEnd, "", 0, 0, 0, {}}},
        {"short header", header.substr(0, 9), {kTorn, "", 0, 0, 0, {}}},
        {"header only", header, {kEnd, "", 16, 0, 0, {}}},
        {"clean records", header + three, {kEnd, "", 159, 3, 0, {}}},
        {"closed frame", header + three + framed, {kEnd, "", 278, 6, 0, {}}},
        {"open frame at the end", header + three + framed + open_frame, {kEnd, "", 363, 8, 0, 278}},
        {"frame look-alike text",
         header + open_frame.substr(0, 33) + lossy_begin,
         {kEnd, "", 83, 10, 0, 16}},
        {"cut in the fixed fields", header + cut(three, 60), {kTorn, cut_off, 66, 1, 0, {}}},
        {"cut in the text", header + cut(three, 10), {kTorn, cut_off, 118, 2, 0, {}}},
        {"cut in the kind", header + three + "WA", {kTorn, cut_off, 159, 3, 0, {}}},
        {"checksum mismatch mid-log",
         flipped(header + three, second_text),
         {kDamaged, "WAL CRC mismatch at LSN 2", 66, 1, 118, {}}},
        {"checksum mismatch at the end",
         flipped(header + three, header.size() + three.size() - 1),
         {kDamaged, "WAL CRC mismatch at LSN 3", 118, 2, 159, {}}},
        {"bad kind",
         header + three + "JUNKJUNKJUNKJUNKJUNKJUNKJUNKJUNK",
         {kDamaged, "Bad WAL record magic", 159, 3, 0, {}}},
        {"zeros after the last record",
         header + three + std::string(40, '\0'),
         {kDamaged, "Bad WAL record magic", 159, 3, 0, {}}},
        {"statement over the limit",
         header + with_u32_at(three, 50 + 20, kMaxStatementBytes + 1),
         {kDamaged, "WAL SQL too large", 66, 1, 0, {}}},
        {"named and binary records",
         header + named_record(1, "nm", "NAMED", 5) +
             binary_record(2,
                           "a\xFF"
                           "b",
                           3) +
             three,
         {kEnd, "", 233, 3, 0, {}}},
        {"named record over the limit",
         header + named_record(1, "nm", "x", kMaxStatementBytes + 1),
         {kDamaged, "WALM SQL too large", 16, 0, 0, {}}},
        {"named record cut in its name",
         header + named_record(1, "name", "x", 1).substr(0, 23),
         {kTorn, cut_off, 16, 0, 0, {}}},
        {"binary record over the limit",
         header + binary_record(1, "x", std::uint64_t{1} << 62),
         {kDamaged,
          "WAL binary row 4611686018427387904 bytes exceeds hardware limit " +
              std::to_string(limit) + " bytes",
          16,
          0,
          0,
          {}}},
        {"records across the window", header + large + three, {kEnd, "", 3000243, 3, 0, {}}},
        {"long statement in pieces", header + pieces + three_after, {kEnd, "", 2500292, 4, 0, {}}},
        {"long statement cut in its last piece",
         header + cut(pieces, 10),
         {kTorn, cut_off, 16, 0, 0, {}}},
        {"long statement without its last piece",
         header + pieces.substr(0, 2 * kWholePiece),
         {kTorn, cut_off, 16, 0, 0, {}}},
        {"piece missing in the middle",
         header + pieces.substr(0, kWholePiece) + pieces.substr(2 * kWholePiece),
         {kDamaged, "WAL record piece out of order at LSN 1", 16, 0, 0, {}}},
        {"whole record where a piece is due",
         header + pieces.substr(0, kWholePiece) + three,
         {kDamaged, "WAL record piece missing before LSN 1", 16, 0, 0, {}}},
        {"piece checksum mismatch",
         flipped(header + pieces, 16 + kWholePiece + 100),
         {kDamaged, "WALP CRC mismatch at LSN 1", 16, 0, 16 + 2 * kWholePiece, {}}},
        {"piece longer than the limit",
         header + with_u32_at(pieces, 36, kMaxStatementBytes + 1),
         {kDamaged, "WALP piece out of range", 16, 0, 0, {}}},
        {"cut across the window",
         header + cut(large, 1'500'000),
         {kTorn, cut_off, 1000044, 1, 0, {}}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.path() / "wal_00000001.log";
        // Every case reuses one path; spill truncates, so no bytes of a longer case remain behind
        // a shorter one.
        spill(path, c.bytes);
        // Decoding the records and merely finding the end must report the same stop, offsets and
        // error text.
        auto decoded = scan_wal_segment(path, [](WalRecord&&) {});
        auto found = find_segment_end(path);
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        ASSERT_TRUE(found.ok()) << found.error();
        expect_end(*decoded, c.end, c.bytes.size());
        expect_end(*found, c.end, c.bytes.size());
    }
}

// Seven records of three kinds go through the walk, some larger than a reading window. The first
// pass takes them all, the second replays them through scan_wal_segment, and the third stops
// early.
TEST(WalSegmentEnd, WalkShowsEachRecordAsStoredAndStopsWhenAsked) {
    TempDir dir;
    const auto path = dir.path() / "wal_00000001.log";
    const std::string large(kMaxStatementBytes, 'v');
    // A binary row larger than the reading window is gathered whole.
    const std::string wide_row(1'500'000, 'w');
    // A long statement's pieces are shown as one record.
    const std::string long_text(2'000'001, 's');
    spill(path, segment_header() + encode_wal_record(1, 40, "A\xFF") + binary_record(2, "row", 3) +
                    named_record(3, "nm", "NAMED", 5) + encode_wal_record(4, 0, large) +
                    binary_record(5, wide_row, wide_row.size()) + encode_wal_record(6, 0, "LAST") +
                    encode_wal_record(7, 70, long_text));
    struct Seen {
        std::uint64_t lsn;
        std::uint64_t timestamp;
        std::string text;
        bool holds_statement;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    auto end = walk_segment(path, [&](const WalkedRecord& r) {
        // Copies the text, so the comparison after the walk does not rely on the walker's own
        // buffer.
        seen.push_back({r.lsn, r.timestamp, std::string(r.text), r.holds_statement});
        return true;
    });
    ASSERT_TRUE(end.ok()) << end.error();
    EXPECT_EQ(end->stop, WalStop::EndOfSegment);
    EXPECT_EQ(end->last_lsn, 7u);
    const std::vector<Seen> expected = {
        {1, 40, "A\xFF", true},  {2, 0, "row", false}, {3, 0, "NAMED", true},   {4, 0, large, true},
        {5, 0, wide_row, false}, {6, 0, "LAST", true}, {7, 70, long_text, true}};
    // Compared as a plain bool, so a mismatch does not print texts of a million characters.
    EXPECT_TRUE(seen == expected);

    // Reading back for replay shows every record, its text as UTF-8.
    std::vector<std::pair<std::uint64_t, std::string>> read;
    ASSERT_TRUE(scan_wal_segment(path, [&](WalRecord&& r) {
                    EXPECT_EQ(r.timestamp, r.lsn == 1 ? 40u : r.lsn == 7 ? 70u : 0u);
                    read.emplace_back(r.lsn, std::move(r.sql));
                }).ok());
    ASSERT_EQ(read.size(), 7u);
    // The walk showed the stored byte 0xFF; replay gets the replacement character U+FFFD in its
    // place.
    EXPECT_EQ(read[0].second, "A\xEF\xBF\xBD");
    EXPECT_EQ(read[1].second, "row");
    EXPECT_EQ(read[4].second, wide_row);

    // The vector is appended to, so the first pass must be cleared before counting again.
    seen.clear();
    end = walk_segment(path, [&](const WalkedRecord& r) {
        seen.push_back({r.lsn, r.timestamp, std::string(r.text), r.holds_statement});
        // Returns false at LSN 3. The record that stops the walk has already been shown and still
        // counts, hence three seen and last_lsn 3.
        return r.lsn < 3;
    });
    ASSERT_TRUE(end.ok());
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(end->last_lsn, 3u);
}

// A tail is torn when nothing intact follows the failure, as after an interrupted write. In the
// first case only zeros follow the first piece, and in the third the last piece itself is bad. In
// the second an intact last piece follows the garbled one, so the log was damaged in the middle.
TEST(WalSegmentEnd, TornTailOfALongStatementIsJudgedFromThePieceThatFailed) {
    const std::string header = segment_header();
    const std::string pieces = encode_wal_record(1, 7, std::string(2'500'001, 'L'));
    constexpr std::size_t kWholePiece = 1'000'044;
    const struct {
        const char* name;
        std::string bytes;
        bool torn;
    } cases[] = {
        {"later pieces zero-filled",
         header + pieces.substr(0, kWholePiece) + std::string(pieces.size() - kWholePiece, '\0'),
         true},
        {"middle piece garbled, the last one intact",
         flipped(header + pieces, 16 + kWholePiece + 9), false},
        {"last piece garbled", flipped(header + pieces, header.size() + pieces.size() - 9), true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.path() / "wal_00000001.log";
        spill(path, c.bytes);
        auto end = find_segment_end(path);
        ASSERT_TRUE(end.ok()) << end.error();
        // Sound pieces before the fault do not move this: the end stays at the start of the long
        // statement, right after the header.
        EXPECT_EQ(end->good_end, 16u);
        // Starting the judgement at good_end would meet the intact early pieces and call the last
        // case damage, so the failed piece has to be the starting point.
        auto torn = is_torn_tail(path, *end);
        ASSERT_TRUE(torn.ok()) << torn.error();
        EXPECT_EQ(*torn, c.torn);
    }
}

// A missing file gives an error, unlike an empty one, which the table above reads as a clean end
// at offset 0.
TEST(WalSegmentEnd, MissingFileIsAnError) {
    TempDir dir;
    EXPECT_FALSE(find_segment_end(dir.path() / "wal_00000009.log").ok());
}

}  // namespace kivdb::test
