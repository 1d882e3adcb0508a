// One log record: the statement text of a modifying statement, its LSN, time and checksum.
// Grammar in docs/log_format.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kivdb {

// Record kinds as little-endian u32 ("WALR", "WALM", "WALB", "WALP" backwards on disk).
constexpr std::uint32_t kStatementRecordKind = 0x57414C52;
constexpr std::uint32_t kNamedRecordKind = 0x57414C4D;
constexpr std::uint32_t kBinaryRowRecordKind = 0x57414C42;
constexpr std::uint32_t kPieceRecordKind = 0x57414C50;

// The largest text one physical record holds. A longer statement is written as pieces of at
// most this much, each with its own checksum, that read back as one record.
constexpr std::size_t kMaxStatementBytes = 1'000'000;
// Fixed bytes around the text of a statement record: kind, LSN, time, length, CRC.
constexpr std::size_t kStatementRecordOverhead = 28;
// Fixed bytes around the text of one piece: kind, LSN, time, offset, total, length, CRC.
constexpr std::size_t kPieceRecordOverhead = 44;

struct WalRecord {
    std::uint64_t lsn = 0;
    std::uint64_t timestamp = 0;  // Unix seconds at append time
    std::string sql;
    // Written before clock calls were pinned as typed literals: replay reads its untyped ones
    // as they were then (core/untyped_instants.h).
    bool untyped_instants = false;
};

// A statement record, exactly 28 + sql.size() bytes; a text over kMaxStatementBytes becomes
// its pieces, back to back (encoded_record_size bytes).
std::string encode_wal_record(std::uint64_t lsn, std::uint64_t timestamp, std::string_view sql);
// The same record built in the buffer of `sql` (the text moves up by the fixed fields).
std::string encode_wal_record_in_place(std::uint64_t lsn, std::uint64_t timestamp,
                                       std::string&& sql);
// The bytes encode_wal_record makes of a text of this many bytes.
std::uint64_t encoded_record_size(std::uint64_t text_size);

// The larger of installed memory / 16 and 1 MiB: the bound on one binary-row record.
std::uint64_t binary_row_limit();

// Why reading stops at a record. Torn: the file ends inside the record. Damaged: a bad kind, an
// oversized length or a checksum mismatch.
enum class WalStop : std::uint8_t { Record, EndOfSegment, Torn, Damaged };

// Reading a record back: the one place that knows its fixed fields and limits (the walk in
// wal_segment_end.h checks the checksum that follows the text).

// The most fixed bytes before a record's text: a named record's, with a name of 255 bytes.
constexpr std::size_t kMaxRecordHeadBytes = 21 + 255 + 4;
constexpr std::size_t kRecordCrcBytes = 4;

// What a record's fixed fields say, or why reading stops at them.
struct RecordHead {
    WalStop stop = WalStop::Record;
    std::string error;  // when Torn or Damaged: "WAL SQL too large", ...
    std::uint64_t lsn = 0;
    std::uint64_t timestamp = 0;  // Unix seconds at append time
    std::size_t text_at = 0;      // from the record's start
    std::uint64_t text_length = 0;
    bool holds_statement = false;       // a statement's text, not a binary row's data
    std::string_view crc_error_prefix;  // "WAL CRC mismatch at LSN ", ...
    // A piece of a long statement: where its bytes lie in the whole text, and the text's size.
    bool piece = false;
    std::uint64_t piece_offset = 0;
    std::uint64_t piece_total = 0;
};

// Reads the fixed fields from `head`, the record's first bytes (kMaxRecordHeadBytes, or fewer
// when the file holds fewer, at least one). The text and checksum follow at text_at.
RecordHead read_record_head(std::string_view head, std::uint64_t binary_limit);

// The record's end when the file ends inside it.
RecordHead torn_record();

}  // namespace kivdb
