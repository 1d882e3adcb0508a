// Log records, segments, appending and flushing.
#include "persistence/wal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "persistence/byte_order.h"
#include "persistence/crc32.h"
#include "persistence/wal_record.h"
#include "persistence/wal_segment.h"
#include "persistence/wal_segment_end.h"
#include "temp_dir.h"

namespace kivdb::test {
namespace {

std::filesystem::path segment_path(const std::filesystem::path& data, std::uint64_t number) {
    return wal_directory(data) / segment_file_name(number);
}

std::vector<std::string> texts_of(const std::filesystem::path& segment) {
    auto read = read_wal_segment(segment, 0, std::nullopt);
    EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error());
    std::vector<std::string> texts;
    if (read) {
        for (const auto& r : read->records) texts.push_back(r.sql);
    }
    return texts;
}

Wal open_or_fail(const std::filesystem::path& data) {
    auto wal = wal_open(data);
    EXPECT_TRUE(wal.ok()) << (wal.ok() ? "" : wal.error());
    return std::move(wal).value();
}

}  // namespace

TEST(WalRecord, StatementRecordBytes) {
    const std::string record = encode_wal_record(7, 0x0102030405060708ULL, "SELECT 1");
    ASSERT_EQ(record.size(), 36u);
    const std::string expected_head =
        std::string("\x52\x4C\x41\x57", 4) +                  // kind "WALR" little-endian
        std::string("\x07\0\0\0\0\0\0\0", 8) +                // LSN 7
        std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8) +  // timestamp
        std::string("\x08\0\0\0", 4) +                        // text length 8
        "SELECT 1";
    EXPECT_EQ(record.substr(0, 32), expected_head);
    EXPECT_EQ(get_le<std::uint32_t>(std::string_view(record).substr(32)), wal_crc32(expected_head));
}

TEST(WalRecord, InPlaceEncodingGivesTheSameBytes) {
    for (const std::string& text :
         {std::string(), std::string("INSERT INTO t VALUES (1)"), std::string(100'000, 'q')}) {
        std::string owned = text;
        owned.shrink_to_fit();  // no spare room: the encoding must make its own
        EXPECT_EQ(encode_wal_record_in_place(9, 1234, std::move(owned)),
                  encode_wal_record(9, 1234, text))
            << text.size();
    }
}

TEST(WalSegment, NamesAndHeader) {
    EXPECT_EQ(segment_file_name(1), "wal_00000001.log");
    EXPECT_EQ(segment_file_name(123456789), "wal_123456789.log");
    EXPECT_EQ(parse_segment_number("wal_+7.log"), 7u);
    EXPECT_EQ(parse_segment_number("wal_00000012.log"), 12u);
    for (const char* ignored : {"wal_.log", "wal_+.log", "wal_12a.log", "notes.txt",
                                "wal_99999999999999999999.log", "wal_1.log.damaged"}) {
        EXPECT_FALSE(parse_segment_number(ignored).has_value()) << ignored;
    }
    EXPECT_EQ(segment_header(), std::string("QWAL\x03\0\0\0\0\0\0\0\0\0\0\0", 16));
    // A restore takes segments of this version and the earlier ones, nothing else.
    for (const char version : {'\x01', '\x02'}) {
        std::string earlier("QWAL\0\0\0\0\0\0\0\0\0\0\0\0", 16);
        earlier[4] = version;
        EXPECT_EQ(segment_header_version(earlier), static_cast<std::uint32_t>(version));
        EXPECT_TRUE(starts_with_known_header(earlier + "records"));
    }
    EXPECT_TRUE(starts_with_known_header(segment_header()));
    for (const std::string& unknown :
         {std::string("QWAL\x04\0\0\0\0\0\0\0\0\0\0\0", 16),
          std::string("QWAL\0\0\0\0\0\0\0\0\0\0\0\0", 16),
          std::string("QWAL\x02\0\0\0\x01\0\0\0\0\0\0\0", 16), std::string("QWAL\x02", 5),
          std::string("QCHK\x02\0\0\0\0\0\0\0\0\0\0\0", 16)}) {
        EXPECT_FALSE(starts_with_known_header(unknown)) << unknown.size();
    }
}

TEST(Wal, FreshDirectoryWriteReopenReadBack) {
    TempDir dir;
    Wal wal = open_or_fail(dir.path());
    EXPECT_TRUE(std::filesystem::is_directory(wal_directory(dir.path())));
    EXPECT_EQ(wal.next_lsn, 1u);
    EXPECT_EQ(wal.segment_number, 1u);

    ASSERT_TRUE(wal_flush(wal).ok());  // nothing queued: no file
    EXPECT_FALSE(std::filesystem::exists(segment_path(dir.path(), 1)));

    EXPECT_EQ(*wal_append(wal, "CREATE TABLE t (a INTEGER)"), 1u);
    EXPECT_EQ(*wal_append(wal, "INSERT INTO t VALUES (1)"), 2u);
    EXPECT_TRUE(wal.dirty);
    ASSERT_TRUE(wal_flush(wal).ok());
    EXPECT_FALSE(wal.dirty);
    EXPECT_EQ(wal.records_since_checkpoint, 2u);

    const auto first = segment_path(dir.path(), 1);
    EXPECT_EQ(std::filesystem::file_size(first), 16u + 28 + 26 + 28 + 24);
    EXPECT_EQ(std::filesystem::status(first).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    Wal reopened = open_or_fail(dir.path());
    EXPECT_EQ(reopened.next_lsn, 3u);
    EXPECT_EQ(*wal_append(reopened, "DELETE FROM t"), 3u);
    ASSERT_TRUE(wal_flush(reopened).ok());
    EXPECT_EQ(texts_of(first),
              (std::vector<std::string>{"CREATE TABLE t (a INTEGER)", "INSERT INTO t VALUES (1)",
                                        "DELETE FROM t"}));

    auto after_one = read_wal_segment(first, 1, std::nullopt);
    ASSERT_TRUE(after_one.ok());
    ASSERT_EQ(after_one->records.size(), 2u);
    EXPECT_EQ(after_one->records[0].lsn, 2u);
}

TEST(Wal, OpenPicksHighestSegmentAndIgnoresStrayNames) {
    TempDir dir;
    Wal wal = open_or_fail(dir.path());
    ASSERT_TRUE(wal_append(wal, "A").ok());
    ASSERT_TRUE(wal_flush(wal).ok());
    wal_rotate(wal);
    for (const char* name : {"wal_.log", "wal_12a.log", "notes.txt"}) {
        spill(wal_directory(dir.path()) / name, "junk");
    }
    std::filesystem::copy_file(segment_path(dir.path(), 1),
                               wal_directory(dir.path()) / "wal_+7.log");
    Wal reopened = open_or_fail(dir.path());
    EXPECT_EQ(reopened.segment_number, 7u);
    EXPECT_EQ(reopened.next_lsn, 2u);
}

TEST(Wal, TornTailIsCutSoLaterAppendsStayReadable) {
    // The second record is either short or a long statement of three pieces (1,000,044,
    // 1,000,044 and 500,045 bytes), of which a crash may leave any prefix behind.
    const std::string long_text(2'500'001, 'L');
    const struct {
        const char* name;
        std::size_t cut;         // bytes removed from the end of the last record
        std::string garbage;     // bytes added after the cut
        bool flip_last = false;  // inverts the last byte, so the CRC can never still match
        bool long_second = false;
    } cases[] = {
        {"record cut short", 5, ""},
        {"only the kind written", 32, ""},
        {"zero-filled tail", 36, std::string(36, '\0')},
        {"last record garbled", 0, "", true},
        {"garbage with no record after it", 36, "QWALRLAW not a record at all"},
        {"long record cut in its last piece", 5, "", false, true},
        {"long record without its last piece", 500'045, "", false, true},
        {"long record's last piece garbled", 0, "", true, true},
        {"long record's later pieces zero-filled", 1'500'089, std::string(1'500'089, '\0'), false,
         true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Wal wal = open_or_fail(dir.path());
        ASSERT_TRUE(wal_append(wal, "ONE").ok());
        ASSERT_TRUE(wal_append(wal, c.long_second ? long_text : "TWO 1234").ok());
        ASSERT_TRUE(wal_flush(wal).ok());
        const auto path = segment_path(dir.path(), 1);
        std::string bytes = slurp(path);
        bytes.resize(bytes.size() - c.cut);
        if (c.flip_last) bytes.back() = static_cast<char>(~bytes.back());
        spill(path, bytes + c.garbage);

        Wal reopened = open_or_fail(dir.path());
        EXPECT_EQ(reopened.next_lsn, 2u) << c.name;
        ASSERT_TRUE(wal_append(reopened, "THREE").ok());
        ASSERT_TRUE(wal_flush(reopened).ok());
        EXPECT_EQ(texts_of(path), (std::vector<std::string>{"ONE", "THREE"})) << c.name;
    }
}

TEST(Wal, SegmentShorterThanHeaderIsRestarted) {
    TempDir dir;
    ASSERT_TRUE(wal_open(dir.path()).ok());
    spill(segment_path(dir.path(), 1), "QWA");
    Wal wal = open_or_fail(dir.path());
    EXPECT_EQ(wal.next_lsn, 1u);
    ASSERT_TRUE(wal_append(wal, "X").ok());
    ASSERT_TRUE(wal_flush(wal).ok());
    EXPECT_EQ(texts_of(segment_path(dir.path(), 1)), std::vector<std::string>{"X"});
}

namespace {

// Segment 1 of three records, FIRST, SECOND and THIRD, with the byte at `at` of SECOND's
// record (at offset 16 + 33) set to `value`; returns the segment's path and its bytes.
std::pair<std::filesystem::path, std::string> three_records_one_changed(
    const std::filesystem::path& dir, std::size_t at, char value) {
    Wal wal = open_or_fail(dir);
    for (const char* sql : {"FIRST", "SECOND", "THIRD"}) EXPECT_TRUE(wal_append(wal, sql).ok());
    EXPECT_TRUE(wal_flush(wal).ok());
    const auto path = segment_path(dir, 1);
    std::string bytes = slurp(path);
    bytes[16 + 33 + at] = value;
    spill(path, bytes);
    return {path, bytes};
}

}  // namespace

TEST(Wal, DamagedRecordEndsTheSegmentRead) {
    TempDir dir;
    const auto [path, bytes] = three_records_one_changed(dir.path(), 26, 'c');  // "SEcOND"
    auto read = read_wal_segment(path, 0, std::nullopt);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read->records.size(), 1u);
    EXPECT_EQ(read->end.stop, WalStop::Damaged);
    EXPECT_EQ(read->end.error, "WAL CRC mismatch at LSN 2");
    EXPECT_EQ(read->end.last_lsn, 1u);
    auto torn = is_torn_tail(path, read->end);
    ASSERT_TRUE(torn.ok());
    EXPECT_FALSE(*torn);

    // Opening leaves mid-log damage for recovery to report rather than cutting records off.
    Wal reopened = open_or_fail(dir.path());
    EXPECT_EQ(slurp(path), bytes);
}

TEST(Wal, WholeRecordAfterABadLengthIsDamageNotATornTail) {
    TempDir dir;
    // The high byte of SECOND's length: it runs past the file.
    const auto [path, bytes] = three_records_one_changed(dir.path(), 23, '\x7f');
    auto end = find_segment_end(path);
    ASSERT_TRUE(end.ok());
    EXPECT_NE(end->stop, WalStop::EndOfSegment);
    auto later = whole_record_after(path, end->good_end);
    ASSERT_TRUE(later.ok());
    EXPECT_EQ(later->value_or(0), 16u + 33 + 34);  // THIRD
    auto torn = is_torn_tail(path, *end);
    ASSERT_TRUE(torn.ok());
    EXPECT_FALSE(*torn);
    Wal reopened = open_or_fail(dir.path());
    EXPECT_EQ(slurp(path), bytes);
}

TEST(Wal, ReaderLengthLimitAndOtherKinds) {
    TempDir dir;
    const auto path = dir.path() / "wal_00000001.log";
    const std::string at_limit(kMaxStatementBytes, 'x');
    // A statement record whose length field is over the limit (the writer makes pieces instead).
    std::string over;
    put_le<std::uint32_t>(over, kStatementRecordKind);
    put_le<std::uint64_t>(over, 2);
    put_le<std::uint64_t>(over, 0);
    put_le<std::uint32_t>(over, kMaxStatementBytes + 1);
    over += at_limit + "y";
    put_le<std::uint32_t>(over, wal_crc32(over));

    // A named record (WALM) and a binary-row record (WALB) are read as statements.
    std::string named;
    put_le<std::uint32_t>(named, kNamedRecordKind);
    put_le<std::uint64_t>(named, 3);
    put_le<std::uint64_t>(named, 0);
    named += '\x02';
    named += "nm";
    put_le<std::uint32_t>(named, 5);
    named += "NAMED";
    put_le<std::uint32_t>(named, wal_crc32(named));
    std::string binary;
    put_le<std::uint32_t>(binary, kBinaryRowRecordKind);
    put_le<std::uint64_t>(binary, 4);
    put_le<std::uint64_t>(binary, 0);
    binary += '\x01';
    put_le<std::uint16_t>(binary, 9);
    put_le<std::uint64_t>(binary, 3);
    binary +=
        "a\xFF"
        "b";
    put_le<std::uint32_t>(binary, wal_crc32(binary));

    spill(path, segment_header() + encode_wal_record(1, 0, at_limit) + named + binary + over);
    auto read = read_wal_segment(path, 0, std::nullopt);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read->records.size(), 3u);
    EXPECT_EQ(read->records[0].sql.size(), kMaxStatementBytes);
    EXPECT_EQ(read->records[1].sql, "NAMED");
    EXPECT_EQ(read->records[2].sql,
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(read->end.error, "WAL SQL too large");
}

TEST(Wal, TimeLimitStopsReading) {
    TempDir dir;
    const auto path = dir.path() / "wal_00000001.log";
    spill(path, segment_header() + encode_wal_record(1, 100, "A") + encode_wal_record(2, 200, "B") +
                    encode_wal_record(3, 150, "C"));
    auto read = read_wal_segment(path, 0, 150);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read->records.size(), 1u);
    EXPECT_EQ(read->records[0].sql, "A");
}

TEST(Wal, LongStatementsAreWrittenInPiecesAndReadBackWhole) {
    TempDir dir;
    Wal wal = open_or_fail(dir.path());
    const std::string exact(kMaxStatementBytes, 'x');
    const std::string one_more = exact + "y";
    std::string long_text(3 * kMaxStatementBytes + 17, 'l');
    long_text.back() = 'E';
    ASSERT_TRUE(wal_append(wal, exact).ok());
    ASSERT_TRUE(wal_append(wal, one_more).ok());
    const std::vector<std::string> batch = {"A", long_text};
    ASSERT_TRUE(wal_append_all(wal, batch).ok());
    auto owned = wal_append_unsettled_owned(wal, std::string(long_text));
    ASSERT_TRUE(owned.ok());
    wal_settle(wal, *owned);
    ASSERT_TRUE(wal_append(wal, "LAST").ok());
    ASSERT_TRUE(wal_flush(wal).ok());

    const auto path = segment_path(dir.path(), 1);
    // Only the texts over the limit take pieces: one record of 28 bytes more than its text,
    // the others 44 bytes more per piece.
    EXPECT_EQ(std::filesystem::file_size(path), 16 + (28 + exact.size()) +
                                                    (2 * 44 + one_more.size()) + (28 + 1) +
                                                    2 * (4 * 44 + long_text.size()) + (28 + 4));
    EXPECT_EQ(texts_of(path),
              (std::vector<std::string>{exact, one_more, "A", long_text, long_text, "LAST"}));
    EXPECT_EQ(open_or_fail(dir.path()).next_lsn, 7u);
}

TEST(Wal, ForcedFlushCarriesOnlyEarlierRecords) {
    TempDir dir;
    Wal wal = open_or_fail(dir.path());
    wal.flush_threshold = 4;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(wal_append(wal, "S" + std::to_string(i)).ok());
    EXPECT_EQ(wal.queue.size(), 3u);  // below the threshold nothing is written
    // The segment's space is allocated ahead of the records; its size stays 0 until a flush.
    EXPECT_EQ(std::filesystem::file_size(segment_path(dir.path(), 1)), 0u);
    ASSERT_TRUE(wal_append(wal, "S3").ok());  // the threshold-th pending record
    EXPECT_EQ(texts_of(segment_path(dir.path(), 1)), (std::vector<std::string>{"S0", "S1", "S2"}));
    EXPECT_EQ(wal.queue.size(), 1u);
}

// One flush of more records than one gathering write takes, given as copies and as texts the
// log takes over, writes them all once, in order.
TEST(Wal, LargeFlushWritesEveryRecordInOrder) {
    TempDir dir;
    Wal wal = open_or_fail(dir.path());
    wal.flush_threshold = 10'000;
    std::vector<std::string> expected;
    for (int i = 0; i < 2'500; ++i) {
        std::string text = "INSERT INTO t VALUES (" + std::to_string(i) + ")";
        expected.push_back(text);
        if (i % 2 == 0) {
            ASSERT_TRUE(wal_append(wal, text).ok());
        } else {
            auto lsn = wal_append_unsettled_owned(wal, std::move(text));
            ASSERT_TRUE(lsn.ok());
            wal_settle(wal, *lsn);
        }
    }
    ASSERT_TRUE(wal_flush(wal).ok());
    EXPECT_TRUE(wal.queue.empty());
    EXPECT_EQ(texts_of(segment_path(dir.path(), 1)), expected);
    ASSERT_TRUE(wal_append(wal, "AFTER").ok());
    ASSERT_TRUE(wal_flush(wal).ok());
    expected.push_back("AFTER");
    EXPECT_EQ(texts_of(segment_path(dir.path(), 1)), expected);
}

TEST(Wal, FailedFlushKeepsRecordsQueued) {
    TempDir dir;
    Wal wal = open_or_fail(dir.path());
    ASSERT_TRUE(wal_append(wal, "KEEP ME").ok());
    // A plain file where the log directory should be makes every flush fail.
    std::filesystem::remove_all(wal_directory(dir.path()));
    spill(wal_directory(dir.path()), "not a directory");
    EXPECT_FALSE(wal_flush(wal).ok());
    EXPECT_TRUE(wal.dirty);
    EXPECT_EQ(wal.queue.size(), 1u);

    // A forced flush that fails refuses the new statement and queues nothing of it.
    wal.flush_threshold = 2;
    auto refused = wal_append(wal, "REFUSED");
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(wal.queue.size(), 1u);
    EXPECT_EQ(wal.next_lsn, 2u);

    std::filesystem::remove(wal_directory(dir.path()));
    ASSERT_TRUE(wal_flush(wal).ok());
    EXPECT_FALSE(wal.dirty);
    EXPECT_EQ(texts_of(segment_path(dir.path(), 1)), std::vector<std::string>{"KEEP ME"});
}

// After a write that failed once its bytes were on disk (the injected fsync failure), the
// discard cuts them off again and drops the queue; the next records follow the last good one.
TEST(Wal, DiscardAfterAFailedWriteCutsBackToTheDisk) {
    TempDir dir;
    Wal wal = open_or_fail(dir.path());
    ASSERT_TRUE(wal_append(wal, "KEPT").ok());
    ASSERT_TRUE(wal_flush(wal).ok());
    const auto path = segment_path(dir.path(), 1);
    const std::string kept = slurp(path);
    wal.failing_write = 2;
    ASSERT_TRUE(wal_append(wal, "LOST ONE").ok());
    ASSERT_TRUE(wal_append(wal, "LOST TWO").ok());
    ASSERT_FALSE(wal_flush(wal).ok());
    ASSERT_TRUE(wal_append(wal, "QUEUED").ok());
    ASSERT_TRUE(wal_discard_unwritten(wal).ok());
    EXPECT_TRUE(wal.queue.empty());
    EXPECT_TRUE(wal.unwritten.empty());
    EXPECT_EQ(slurp(path), kept);

    ASSERT_TRUE(wal_append(wal, "AFTER").ok());
    ASSERT_TRUE(wal_flush(wal).ok());
    EXPECT_EQ(texts_of(path), (std::vector<std::string>{"KEPT", "AFTER"}));
}

TEST(Wal, RetriedFlushRewritesAtTheSameOffset) {
    TempDir dir;
    Wal wal = open_or_fail(dir.path());
    ASSERT_TRUE(wal_append(wal, "A").ok());
    ASSERT_TRUE(wal_flush(wal).ok());
    ASSERT_TRUE(wal_append(wal, "B").ok());
    // Bytes of a failed attempt past the durable end are overwritten, not appended after.
    const auto path = segment_path(dir.path(), 1);
    spill(path, slurp(path) + "partial garbage");
    ASSERT_TRUE(wal_flush(wal).ok());
    EXPECT_EQ(texts_of(path), (std::vector<std::string>{"A", "B"}));
}

}  // namespace kivdb::test

namespace kivdb::test {

// A committed transaction's frame whose closing record never reached the disk is cut off at
// open, so later appends cannot join it and replay never applies part of it.
TEST(Wal, UnclosedTransactionFrameIsCutAtOpen) {
    struct Case {
        std::vector<std::string> records;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {{"A", "BEGIN", "B", "C", "COMMIT"}, {"A", "BEGIN", "B", "C", "COMMIT"}},
        {{"A", "BEGIN", "B", "C"}, {"A"}},
        {{"BEGIN", "B", "COMMIT", "BEGIN", "C"}, {"BEGIN", "B", "COMMIT"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Wal wal = open_or_fail(dir.path());
        for (const std::string& text : c.records) ASSERT_TRUE(wal_append(wal, text).ok());
        ASSERT_TRUE(wal_flush(wal).ok());
        wal = Wal();
        Wal reopened = open_or_fail(dir.path());
        EXPECT_EQ(texts_of(segment_path(dir.path(), 1)), c.kept);
        ASSERT_TRUE(wal_append(reopened, "AFTER").ok());
        ASSERT_TRUE(wal_flush(reopened).ok());
        EXPECT_EQ(texts_of(segment_path(dir.path(), 1)).back(), "AFTER");
    }
}

}  // namespace kivdb::test
