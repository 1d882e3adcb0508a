// Encoding and decoding of log records; the decoder trusts nothing it reads.
#include "persistence/wal_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "persistence/byte_order.h"
#include "persistence/crc32.h"
#include "persistence/system_probe.h"
#include "persistence/utf8_lossy.h"

namespace kivdb {
namespace {

constexpr std::size_t kReadBufferBytes = 8192;
constexpr std::uint64_t kBinaryRowFloor = 1'048'576;

// The bytes of the record being decoded, kept whole so the checksum covers exactly them.
struct RecordCursor {
    SegmentReader& reader;
    std::uint64_t start = 0;
    std::string raw;

    // False when the file ends first.
    Result<bool> take(std::uint64_t n) {
        auto got = reader.read(n, raw);
        if (!got) return Error{got.error()};
        return *got == SegmentReader::Read::Complete;
    }
    template <typename T>
    T field(std::size_t at) const {
        return get_le<T>(std::string_view(raw).substr(at, sizeof(T)));
    }
};

WalDecoded torn() {
    WalDecoded d;
    d.stop = WalStop::Torn;
    d.error = "unexpected end of file inside a WAL record";
    return d;
}

WalDecoded damaged(std::string error, std::uint64_t claimed_end = 0) {
    WalDecoded d;
    d.stop = WalStop::Damaged;
    d.error = std::move(error);
    d.claimed_end = claimed_end;
    return d;
}

// Reads the text and the checksum after the fixed fields (text_at = offset of the text).
Result<WalDecoded> finish_record(RecordCursor& c, std::uint64_t lsn, std::uint64_t timestamp,
                                 std::size_t text_at, std::uint64_t text_length,
                                 std::string_view crc_error_prefix) {
    auto complete = c.take(text_length + 4);
    if (!complete) return Error{complete.error()};
    if (!*complete) return torn();
    const std::size_t crc_at = c.raw.size() - 4;
    const std::uint32_t stored = c.field<std::uint32_t>(crc_at);
    const std::uint32_t computed = wal_crc32(std::string_view(c.raw).substr(0, crc_at));
    if (stored != computed) {
        return damaged(std::string(crc_error_prefix) + std::to_string(lsn), c.start + c.raw.size());
    }
    WalDecoded d;
    d.record.lsn = lsn;
    d.record.timestamp = timestamp;
    d.record.sql = utf8_lossy(std::string_view(c.raw).substr(text_at, crc_at - text_at));
    return d;
}

Result<WalDecoded> decode_statement(RecordCursor& c, std::uint64_t) {
    auto complete = c.take(20);
    if (!complete) return Error{complete.error()};
    if (!*complete) return torn();
    const auto length = c.field<std::uint32_t>(20);
    if (length > kMaxStatementBytes) return damaged("WAL SQL too large");
    return finish_record(c, c.field<std::uint64_t>(4), c.field<std::uint64_t>(12), 24, length,
                         "WAL CRC mismatch at LSN ");
}

Result<WalDecoded> decode_named(RecordCursor& c, std::uint64_t) {
    auto complete = c.take(17);
    if (!complete) return Error{complete.error()};
    if (!*complete) return torn();
    const auto name_length = static_cast<unsigned char>(c.raw[20]);
    complete = c.take(name_length + 4u);
    if (!complete) return Error{complete.error()};
    if (!*complete) return torn();
    const std::size_t length_at = 21 + name_length;
    const auto length = c.field<std::uint32_t>(length_at);
    if (length > kMaxStatementBytes) return damaged("WALM SQL too large");
    return finish_record(c, c.field<std::uint64_t>(4), c.field<std::uint64_t>(12), length_at + 4,
                         length, "WALM CRC mismatch at LSN ");
}

Result<WalDecoded> decode_binary_row(RecordCursor& c, std::uint64_t limit) {
    auto complete = c.take(27);
    if (!complete) return Error{complete.error()};
    if (!*complete) return torn();
    const auto length = c.field<std::uint64_t>(23);
    if (length > limit) {
        return damaged("WAL binary row " + std::to_string(length) +
                       " bytes exceeds hardware limit " + std::to_string(limit) + " bytes");
    }
    return finish_record(c, c.field<std::uint64_t>(4), c.field<std::uint64_t>(12), 31, length,
                         "WAL binary CRC mismatch at LSN ");
}

struct RecordKindDecoder {
    std::uint32_t kind;
    Result<WalDecoded> (*decode)(RecordCursor&, std::uint64_t binary_limit);
};

constexpr std::array<RecordKindDecoder, 3> kDecoders = {{
    {kStatementRecordKind, decode_statement},
    {kNamedRecordKind, decode_named},
    {kBinaryRowRecordKind, decode_binary_row},
}};

}  // namespace

namespace {

// The fixed fields before the text of a statement record.
void put_statement_head(std::string& out, std::uint64_t lsn, std::uint64_t timestamp,
                        std::size_t text_size) {
    put_le<std::uint32_t>(out, kStatementRecordKind);
    put_le<std::uint64_t>(out, lsn);
    put_le<std::uint64_t>(out, timestamp);
    put_le<std::uint32_t>(out, static_cast<std::uint32_t>(text_size));
}

}  // namespace

std::string encode_wal_record(std::uint64_t lsn, std::uint64_t timestamp, std::string_view sql) {
    std::string out;
    out.reserve(kStatementRecordOverhead + sql.size());
    put_statement_head(out, lsn, timestamp, sql.size());
    out.append(sql);
    put_le<std::uint32_t>(out, wal_crc32(out));
    return out;
}

std::string encode_wal_record_in_place(std::uint64_t lsn, std::uint64_t timestamp,
                                       std::string&& sql) {
    std::string head;
    put_statement_head(head, lsn, timestamp, sql.size());
    std::string out = std::move(sql);
    out.reserve(out.size() + kStatementRecordOverhead);
    out.insert(0, head);
    put_le<std::uint32_t>(out, wal_crc32(out));
    return out;
}

std::uint64_t binary_row_limit() { return std::max(total_memory_bytes() / 16, kBinaryRowFloor); }

Result<SegmentReader> SegmentReader::open(const std::filesystem::path& path) {
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.is_open()) return io_error("open", path);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return io_error("examine", path);
    return SegmentReader(std::move(file), path, static_cast<std::uint64_t>(info.st_size));
}

Status SegmentReader::refill() {
    buffer_.resize(kReadBufferBytes);
    buffer_pos_ = 0;
    for (;;) {
        const ssize_t got = ::read(file_.get(), buffer_.data(), buffer_.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            buffer_.clear();
            return io_error("read", path_);
        }
        buffer_.resize(static_cast<std::size_t>(got));
        at_eof_ = got == 0;
        return ok_status();
    }
}

Result<SegmentReader::Read> SegmentReader::read(std::uint64_t n, std::string& out) {
    std::uint64_t copied = 0;
    while (copied < n) {
        if (buffer_pos_ == buffer_.size()) {
            if (at_eof_) break;
            if (auto filled = refill(); !filled) return Error{filled.error()};
            if (at_eof_) break;
        }
        const std::uint64_t take =
            std::min<std::uint64_t>(n - copied, buffer_.size() - buffer_pos_);
        out.append(buffer_, buffer_pos_, static_cast<std::size_t>(take));
        buffer_pos_ += static_cast<std::size_t>(take);
        copied += take;
    }
    offset_ += copied;
    if (copied == n) return Read::Complete;
    return copied == 0 ? Read::EndOfFile : Read::Short;
}

Result<WalDecoded> decode_wal_record(SegmentReader& reader, std::uint64_t binary_limit) {
    RecordCursor cursor{reader, reader.offset(), {}};
    auto got = reader.read(4, cursor.raw);
    if (!got) return Error{got.error()};
    if (*got == SegmentReader::Read::EndOfFile) {
        WalDecoded end;
        end.stop = WalStop::EndOfSegment;
        return end;
    }
    if (*got == SegmentReader::Read::Short) return torn();
    const auto kind = cursor.field<std::uint32_t>(0);
    for (const auto& decoder : kDecoders) {
        if (decoder.kind == kind) return decoder.decode(cursor, binary_limit);
    }
    return damaged("Bad WAL record magic");
}

}  // namespace kivdb
