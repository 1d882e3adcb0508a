// Encoding log records and reading their fixed fields back; the reading trusts nothing it reads.
#include "persistence/wal_record.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "persistence/byte_order.h"
#include "persistence/crc32.h"
#include "persistence/system_probe.h"

namespace kivdb {
namespace {

// Turns statement text into checksummed log bytes, and the first bytes of a stored record back
// into a RecordHead. Encoding chooses one statement record or a run of pieces by text size, and
// each record ends in a CRC over its own bytes before it. Decoding looks the kind up in kLayouts,
// lets that row's reader place the text, then fills in the fields the layouts share. The CRC is
// left for the caller to check.
constexpr std::uint64_t kBinaryRowFloor = 1'048'576;
constexpr std::size_t kKindBytes = 4;

// Text position, length and LSN keep their zero defaults here, so a caller has to look at stop
// before using them.
RecordHead stopped(WalStop stop, std::string error) {
    RecordHead head;
    head.stop = stop;
    head.error = std::move(error);
    return head;
}

RecordHead damaged(std::string error) { return stopped(WalStop::Damaged, std::move(error)); }

// Each layout reads the fields after the kind from `head` into `out`, and answers a stopped
// record when they are cut off or the length is over its limit.
using ReadLayout = std::optional<RecordHead> (*)(std::string_view head, std::uint64_t limit,
                                                 RecordHead& out);

std::optional<RecordHead> read_statement(std::string_view head, std::uint64_t, RecordHead& out) {
    if (head.size() < 24) return torn_record();
    out.text_at = 24;
    out.text_length = get_le<std::uint32_t>(head.substr(20));
    if (out.text_length > kMaxStatementBytes) return damaged("WAL SQL too large");
    return std::nullopt;
}

std::optional<RecordHead> read_named(std::string_view head, std::uint64_t, RecordHead& out) {
    if (head.size() < 21) return torn_record();
    // A one-byte name length sits at 20, so a 5-byte name puts the text length at 26 and the text
    // at 30. Without the unsigned cast, a length above 127 could turn negative and wrap into a
    // huge offset.
    const std::size_t length_at = 21 + static_cast<unsigned char>(head[20]);
    if (head.size() < length_at + 4) return torn_record();
    out.text_at = length_at + 4;
    out.text_length = get_le<std::uint32_t>(head.substr(length_at));
    if (out.text_length > kMaxStatementBytes) return damaged("WALM SQL too large");
    return std::nullopt;
}

std::optional<RecordHead> read_binary_row(std::string_view head, std::uint64_t limit,
                                          RecordHead& out) {
    if (head.size() < 31) return torn_record();
    out.text_at = 31;
    out.text_length = get_le<std::uint64_t>(head.substr(23));
    // Refusing an oversized 64-bit length here also keeps a later text_at + text_length from
    // wrapping around.
    if (out.text_length > limit) {
        return damaged("WAL binary row " + std::to_string(out.text_length) +
                       " bytes exceeds hardware limit " + std::to_string(limit) + " bytes");
    }
    return std::nullopt;
}

std::optional<RecordHead> read_piece(std::string_view head, std::uint64_t, RecordHead& out) {
    if (head.size() < 40) return torn_record();
    out.text_at = 40;
    out.piece = true;
    out.piece_offset = get_le<std::uint64_t>(head.substr(20));
    out.piece_total = get_le<std::uint64_t>(head.substr(28));
    out.text_length = get_le<std::uint32_t>(head.substr(36));
    // The offset is tested against the total before the subtraction, which therefore can't wrap,
    // and no sum of two numbers read from disk is formed. With a total of 2,500,000 and an offset
    // of 2,000,000, a length of 500,000 fits and 500,001 does not.
    const bool fits = out.text_length > 0 && out.text_length <= kMaxStatementBytes &&
                      out.piece_offset < out.piece_total &&
                      out.text_length <= out.piece_total - out.piece_offset;
    if (!fits) return damaged("WALP piece out of range");
    return std::nullopt;
}

struct RecordLayout {
    std::uint32_t kind;
    ReadLayout read;
    std::string_view crc_error_prefix;
    bool holds_statement;
};

// A new kind needs a row here and an entry in starts_with_record_kind in wal_segment.cpp, or the
// search for later records passes over it. The prefixes are views of literals, so a RecordHead may
// keep them.
constexpr std::array<RecordLayout, 4> kLayouts = {{
    {kStatementRecordKind, read_statement, "WAL CRC mismatch at LSN ", true},
    {kNamedRecordKind, read_named, "WALM CRC mismatch at LSN ", true},
    {kBinaryRowRecordKind, read_binary_row, "WAL binary CRC mismatch at LSN ", false},
    {kPieceRecordKind, read_piece, "WALP CRC mismatch at LSN ", true},
}};

}  // namespace

RecordHead torn_record() {
    return stopped(WalStop::Torn, "unexpected end of file inside a WAL record");
}

RecordHead read_record_head(std::string_view head, std::uint64_t binary_limit) {
    if (head.size() < kKindBytes) return torn_record();
    const auto kind = get_le<std::uint32_t>(head);
    const auto* layout = std::find_if(kLayouts.begin(), kLayouts.end(),
                                      [kind](const RecordLayout& l) { return l.kind == kind; });
    if (layout == kLayouts.end()) return damaged("Bad WAL record magic");
    RecordHead out;
    if (auto stop = layout->read(head, binary_limit, out)) return std::move(*stop);
    // LSN at 4 and time at 12 are common to the four layouts, whose readers have each required at
    // least 21 bytes by now.
    out.lsn = get_le<std::uint64_t>(head.substr(kKindBytes));
    out.timestamp = get_le<std::uint64_t>(head.substr(kKindBytes + 8));
    out.holds_statement = layout->holds_statement;
    out.crc_error_prefix = layout->crc_error_prefix;
    return out;
}

namespace {

// The fixed fields before the text of a statement record.
void put_statement_head(std::string& out, std::uint64_t lsn, std::uint64_t timestamp,
                        std::size_t text_size) {
    put_le<std::uint32_t>(out, kStatementRecordKind);
    put_le<std::uint64_t>(out, lsn);
    put_le<std::uint64_t>(out, timestamp);
    // The narrowing loses nothing: both callers send texts over 1,000,000 bytes to encode_pieces
    // first.
    put_le<std::uint32_t>(out, static_cast<std::uint32_t>(text_size));
}

// A long text as pieces of at most kMaxStatementBytes, each a whole record of its own on disk
// with the same LSN and time, so that no record's length field ever passes the readers' limit.
std::string encode_pieces(std::uint64_t lsn, std::uint64_t timestamp, std::string_view sql) {
    std::string out;
    out.reserve(encoded_record_size(sql.size()));
    for (std::size_t at = 0; at < sql.size(); at += kMaxStatementBytes) {
        const std::string_view piece = sql.substr(at, kMaxStatementBytes);
        const std::size_t start = out.size();
        put_le<std::uint32_t>(out, kPieceRecordKind);
        put_le<std::uint64_t>(out, lsn);
        put_le<std::uint64_t>(out, timestamp);
        put_le<std::uint64_t>(out, at);
        put_le<std::uint64_t>(out, sql.size());
        put_le<std::uint32_t>(out, static_cast<std::uint32_t>(piece.size()));
        out.append(piece);
        // Counting from start keeps earlier pieces out of this CRC, so a reader can check each
        // piece alone.
        put_le<std::uint32_t>(out, wal_crc32(std::string_view(out).substr(start)));
    }
    return out;
}

}  // namespace

std::uint64_t encoded_record_size(std::uint64_t text_size) {
    // Has to split at the same size as the encoders: 1,000,000 bytes take 1,000,028, while
    // 1,000,001 need two pieces and take 1,000,089.
    if (text_size <= kMaxStatementBytes) return kStatementRecordOverhead + text_size;
    const std::uint64_t pieces = (text_size + kMaxStatementBytes - 1) / kMaxStatementBytes;
    return pieces * kPieceRecordOverhead + text_size;
}

std::string encode_wal_record(std::uint64_t lsn, std::uint64_t timestamp, std::string_view sql) {
    if (sql.size() > kMaxStatementBytes) return encode_pieces(lsn, timestamp, sql);
    std::string out;
    out.reserve(kStatementRecordOverhead + sql.size());
    put_statement_head(out, lsn, timestamp, sql.size());
    out.append(sql);
    put_le<std::uint32_t>(out, wal_crc32(out));
    return out;
}

std::string encode_wal_record_in_place(std::uint64_t lsn, std::uint64_t timestamp,
                                       std::string&& sql) {
    if (sql.size() > kMaxStatementBytes) return encode_pieces(lsn, timestamp, sql);
    std::string head;
    // Built before the move, while sql still reports its size.
    put_statement_head(head, lsn, timestamp, sql.size());
    std::string out = std::move(sql);
    // One reserve covers head and CRC, so neither the insert nor the append has to grow the buffer
    // again.
    out.reserve(out.size() + kStatementRecordOverhead);
    out.insert(0, head);
    put_le<std::uint32_t>(out, wal_crc32(out));
    return out;
}

// With 8 GiB installed the limit is 512 MiB; the floor takes over below 16 MiB.
std::uint64_t binary_row_limit() { return std::max(total_memory_bytes() / 16, kBinaryRowFloor); }

}  // namespace kivdb
