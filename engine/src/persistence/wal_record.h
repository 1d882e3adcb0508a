// One log record: the statement text of a modifying statement, its LSN, time and checksum.
// Grammar in docs/log_format.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "persistence/durable_file.h"

namespace kivdb {

// Record kinds as little-endian u32 ("WALR", "WALM", "WALB" backwards on disk).
constexpr std::uint32_t kStatementRecordKind = 0x57414C52;
constexpr std::uint32_t kNamedRecordKind = 0x57414C4D;
constexpr std::uint32_t kBinaryRowRecordKind = 0x57414C42;

// The largest statement text a reader accepts; the writer refuses anything longer.
constexpr std::size_t kMaxStatementBytes = 1'000'000;
// Fixed bytes around the text of a statement record: kind, LSN, time, length, CRC.
constexpr std::size_t kStatementRecordOverhead = 28;

struct WalRecord {
    std::uint64_t lsn = 0;
    std::uint64_t timestamp = 0;  // Unix seconds at append time
    std::string sql;
};

// A statement record, exactly 28 + sql.size() bytes.
std::string encode_wal_record(std::uint64_t lsn, std::uint64_t timestamp, std::string_view sql);
// The same record built in the buffer of `sql` (the text moves up by the fixed fields).
std::string encode_wal_record_in_place(std::uint64_t lsn, std::uint64_t timestamp,
                                      std::string&& sql);

// The larger of installed memory / 16 and 1 MiB: the bound on one binary-row record.
std::uint64_t binary_row_limit();

// A buffered, read-only pass over one segment file that knows its offset and size.
class SegmentReader {
public:
    static Result<SegmentReader> open(const std::filesystem::path& path);

    enum class Read : std::uint8_t { Complete, EndOfFile, Short };
    // Appends exactly n bytes to out (Complete), none because the file ended (EndOfFile), or
    // fewer because it ended partway (Short). A read error is an error.
    Result<Read> read(std::uint64_t n, std::string& out);

    std::uint64_t offset() const { return offset_; }
    std::uint64_t file_size() const { return file_size_; }
    const std::filesystem::path& path() const { return path_; }

private:
    SegmentReader(FileHandle file, std::filesystem::path path, std::uint64_t size)
        : file_(std::move(file)), path_(std::move(path)), file_size_(size) {}
    Status refill();

    FileHandle file_;
    std::filesystem::path path_;
    std::uint64_t file_size_ = 0;
    std::uint64_t offset_ = 0;  // bytes handed out so far
    std::string buffer_;
    std::size_t buffer_pos_ = 0;
    bool at_eof_ = false;
};

// Why decoding stopped. Torn: the file ended inside the record. Damaged: a bad kind, an
// oversized length or a checksum mismatch.
enum class WalStop : std::uint8_t { Record, EndOfSegment, Torn, Damaged };

struct WalDecoded {
    WalStop stop = WalStop::Record;
    WalRecord record;     // when stop == Record
    std::string error;    // when Torn or Damaged: "WAL CRC mismatch at LSN 7", ...
    std::uint64_t claimed_end = 0;  // where a Damaged record says it ends; 0 when unknown
};

// Decodes the record at the reader's position; only a read error of the file is an error.
Result<WalDecoded> decode_wal_record(SegmentReader& reader, std::uint64_t binary_limit);

}  // namespace kivdb
